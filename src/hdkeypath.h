#ifndef ZELNO_HDKEYPATH_H
#define ZELNO_HDKEYPATH_H

#include <cstdint>
#include <string>
#include <vector>

// Key paths of hierarchical deterministic keys: child numbers from the root down,
// bit 31 marking a hardened child, written as in m/0'/1'/2.

/** Appends the child numbers of keypath_str to keypath. Elements are separated by
 *  "/"; an optional leading "m"; each element is decimal digits (at most 4294967295),
 *  optionally ending in one "'" for hardened (which ORs in 2^31: 2147483648 and 0'
 *  give the same number). A trailing "/" is allowed; the empty text is the empty
 *  path. False on anything else, with the elements before the fault already
 *  appended: discard the path then. */
bool ParseHDKeypath(const std::string& keypath_str, std::vector<uint32_t>& keypath);

/** "/n" for each child number, with "'" after a hardened one; "" for the empty path. */
std::string FormatHDKeypath(const std::vector<uint32_t>& path);

/** "m" followed by FormatHDKeypath(path). */
std::string WriteHDKeypath(const std::vector<uint32_t>& path);

#endif // ZELNO_HDKEYPATH_H
