#ifndef ZELNO_CLIENTVERSION_H
#define ZELNO_CLIENTVERSION_H

#include <version.h> // CLIENT_VERSION, the packed form of CLIENT_BUILD

#include <string>
#include <vector>

/** The client name of the user agent: "Zelno". */
extern const std::string CLIENT_NAME;

/** The version text of this build: "v0.3.1". */
extern const std::string CLIENT_BUILD;

/** The full version text shown to users and logged: a copy of CLIENT_BUILD. */
std::string FormatFullVersion();

/** The user agent: "/name:major.minor.revision/", with the comments, when there are
 *  any, in parentheses separated by "; " before the closing slash:
 *  "/Zelno:0.3.1(a; b)/". The comments are taken as they are: checking their
 *  characters and the total length is the caller's job. */
std::string FormatSubVersion(const std::string& name, int client_version, const std::vector<std::string>& comments);

/** prefix followed by the translated "The Zelno Core developers". */
std::string CopyrightHolders(const std::string& prefix);

#endif // ZELNO_CLIENTVERSION_H
