// The merchant of a stored payment request, found by byte patterns alone.

#include <qt/transactiondesc.h>

#include <string_view>

namespace {

/** Where needle first starts in hay at or after from; npos when it does not. */
size_t Find(std::string_view hay, std::string_view needle, size_t from = 0) { return hay.find(needle, from); }

} // namespace

bool GetPaymentRequestMerchant(const std::string& pr, QString& merchant)
{
    using namespace std::string_view_literals;
    const std::string_view request(pr);
    // The PKI type field (field 2): "x509+sha256", else "x509+sha1".
    if (Find(request, "\x12\x0bx509+sha256"sv) == std::string_view::npos &&
        Find(request, "\x12\x09x509+sha1"sv) == std::string_view::npos) {
        return false;
    }
    // The DER form of the commonName attribute type; the issuer's name comes first,
    // so the second occurrence is the subject's.
    constexpr std::string_view common_name = "\x06\x03\x55\x04\x03"sv;
    const size_t first = Find(request, common_name);
    if (first == std::string_view::npos) return false;
    const size_t second = Find(request, common_name, first + common_name.size());
    if (second == std::string_view::npos) return false;

    size_t pos = second + common_name.size();
    if (pos >= request.size()) return false;
    const unsigned char kind = request[pos++];
    if (kind != 0x13 && kind != 0x0c) return false; // PrintableString or UTF8String
    if (pos >= request.size()) return false;
    const unsigned char length = request[pos++];
    // Long-form lengths are not read, nor a name that runs past the end.
    if (length >= 0x80 || length > request.size() - pos) return false;
    merchant = QString::fromUtf8(request.data() + pos, length);
    return true;
}
