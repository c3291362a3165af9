#ifndef ZELNO_RPC_COOKIE_H
#define ZELNO_RPC_COOKIE_H

// The authentication cookie: a fresh random credential per start, left for local
// clients of the same account in -rpccookiefile (default ".cookie" in the
// network's data directory). Only the owner can read the file; it comes into
// being by a rename, so a reader sees either the old file or the complete new one.

#include <fs.h>

#include <string>

/** The fixed user name of cookie authentication. */
inline constexpr const char* COOKIEAUTH_USER = "__cookie__";
/** Default file name, relative to the network's data directory. */
inline constexpr const char* COOKIEAUTH_FILE = ".cookie";

/** The cookie file's path, or with temp the temporary path it is written to first. */
fs::path GetAuthCookieFile(bool temp = false);

/** Writes a new cookie "__cookie__:<64 hex digits>" (no line ending, mode 0600) and
 *  stores that text in *cookie_out when not null. False, *cookie_out untouched,
 *  when the file cannot be written. The password is never logged. */
bool GenerateAuthCookie(std::string* cookie_out);

/** Reads the first line of the cookie file into *cookie_out when not null; false
 *  when the file cannot be opened. The content is not checked. */
bool GetAuthCookie(std::string* cookie_out);

/** Removes the cookie file; a missing file is no error. Never throws. */
void DeleteAuthCookie();

/** Whether this process wrote the cookie file that is there now (so it may remove it). */
bool AuthCookieWrittenByUs();

#endif // ZELNO_RPC_COOKIE_H
