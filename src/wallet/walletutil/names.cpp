/*
 * Checks a wallet name one path component at a time and words the refusal.
 */
#include <wallet/walletutil.h>

#include <util/strprintf.h>

namespace wallet {

bool IsRunTimeWalletName(const std::string& name)
{
    if (name.empty()) return true;
    if (name.find('\0') != std::string::npos) return false;
    size_t begin = 0;
    while (true) {
        const size_t end = name.find('/', begin);
        // "a/b" yields "a", then "b". For "a/" begin ends up equal to the length, where substr is
        // still valid and returns the empty part rejected below.
        const std::string part = name.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // An empty part is a leading "/", a trailing "/" or "//".
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        begin = end + 1;
    }
}

std::string RunTimeWalletNameError(const std::string& name)
{
    return strprintf("Invalid wallet name '%s': a wallet name must be a path inside the wallet directory", name);
}

} // namespace wallet
