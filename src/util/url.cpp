#include <util/url.h>

#include <event2/http.h>

#include <cstdlib>

std::string urlDecode(const std::string& text)
{
    if (text.empty()) return {};
    char* decoded = evhttp_uridecode(text.c_str(), /*decode_plus=*/0, nullptr);
    if (!decoded) return {};
    std::string out(decoded); // stops at a decoded NUL
    std::free(decoded);
    return out;
}
