#ifndef ZELNO_RPC_AUTH_H
#define ZELNO_RPC_AUTH_H

// Who may call the JSON-RPC interface and which methods each caller may use.
// InitRPCAuthentication loads, once at start-up, the accepted credentials (the
// cookie or -rpcuser/-rpcpassword, plus -rpcauth entries that keep only a salted
// HMAC-SHA256 of the password) and the -rpcwhitelist method sets. Afterwards the
// data is only read, by any number of threads, without a lock. Nothing here logs
// or keeps a password other than the configured pair and the cookie.

#include <string>

/** Loads credentials and whitelists from gArgs; writes the cookie file when no
 *  -rpcpassword is set. False when start-up must fail: after a log line when the
 *  cookie cannot be written, after an InitError naming the reason for a malformed
 *  -rpcauth value. */
bool InitRPCAuthentication();

/** Whether the value of an "authorization" header carries accepted Basic
 *  credentials. The user name (the text before the first colon of the decoded
 *  pair) is written to user_out whenever the pair holds a colon, whatever the
 *  result. */
bool CheckRPCCredentials(const std::string& header_value, std::string& user_out);

/** Whether user is a name the server has credentials for: the cookie's,
 *  -rpcuser's or an -rpcauth entry's. */
bool RPCUserKnown(const std::string& user);
/** The cookie's user name while the cookie is in use and no -rpcauth entry has
 *  that name: its secret is 256 random bits, which no guess finds. Empty
 *  otherwise. */
std::string RPCUnguessableUser();

/** Text equality whose time depends only on the length of b. */
bool TimingSafeEqual(const std::string& a, const std::string& b);

/** Whether user has an -rpcwhitelist entry. */
bool RPCUserHasWhitelist(const std::string& user);
/** Whether user may call method: by the user's entry, else by the default. */
bool RPCMethodAllowed(const std::string& user, const std::string& method);
/** Whether users without an entry may call nothing. */
bool RPCWhitelistDefault();
/** Whether user may call no method at all: an entry that names none, or none
 *  while whitelisting is the default. */
bool RPCUserAllowedNothing(const std::string& user);

/** Forgets every credential and whitelist, for tests that load several sets in
 *  one process. Not for use while requests are served. */
void ResetRPCAuthentication();

#endif // ZELNO_RPC_AUTH_H
