#include <qt/transactiondesc.h>

#include <test/fuzz/fuzz.h>

#include <QString>

#include <cassert>
#include <string>
#include <string_view>

// The merchant search of a stored payment request reads byte patterns only and
// never past the request: a found name needs the PKI type and two common names,
// and is at most 127 bytes long.
FUZZ_TARGET(payment_request_merchant)
{
    using namespace std::string_view_literals;
    const std::string request(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    QString merchant = QStringLiteral("unchanged");
    if (!GetPaymentRequestMerchant(request, merchant)) {
        assert(merchant == QStringLiteral("unchanged"));
        return;
    }
    const std::string_view view(request);
    assert(view.find("\x12\x0bx509+sha256"sv) != std::string_view::npos ||
           view.find("\x12\x09x509+sha1"sv) != std::string_view::npos);
    const size_t first = view.find("\x06\x03\x55\x04\x03"sv);
    assert(first != std::string_view::npos);
    const size_t second = view.find("\x06\x03\x55\x04\x03"sv, first + 5);
    assert(second != std::string_view::npos);
    const size_t start = second + 7;
    const size_t length = static_cast<unsigned char>(request[second + 6]);
    assert(length < 0x80 && start + length <= request.size());
    assert(merchant == QString::fromUtf8(request.data() + start, static_cast<int>(length)));
}
