#include <compat/socket.h>

#include <util/strprintf.h>

#include <cstring>

namespace {

// strerror_r comes in two shapes; each overload picks the text from its own.
[[maybe_unused]] const char* ErrorText(int result, const char* buf) { return result == 0 ? buf : nullptr; }
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

} // namespace

std::string NetworkErrorString(int err)
{
    // glibc's strerror_r makes up "Unknown error N" for any code; its name table
    // tells the codes it really knows.
    if (strerrorname_np(err) == nullptr) return strprintf("Unknown error (%d)", err);
    char buf[256];
    buf[0] = '\0';
    const char* text = ErrorText(strerror_r(err, buf, sizeof(buf)), buf);
    if (text == nullptr || *text == '\0') return strprintf("Unknown error (%d)", err);
    return strprintf("%s (%d)", text, err);
}
