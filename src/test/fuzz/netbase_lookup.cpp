#include <netbase.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <string>
#include <vector>

namespace {

/** The system resolver, asserting that it is never allowed to send a query. */
std::vector<CNetAddr> NumericOnly(const std::string& name, bool allow_lookup)
{
    assert(!allow_lookup);
    return WrappedGetAddrInfo(name, false);
}

} // namespace

// Whatever decodes as an onion or I2P name prints as a name that decodes to it again.
FUZZ_TARGET(netaddr_set_special)
{
    const std::string text(buffer.begin(), buffer.end());
    CNetAddr addr;
    if (!addr.SetSpecial(text)) {
        assert(addr == CNetAddr());
        return;
    }
    assert(addr.IsTor() || addr.IsI2P());
    CNetAddr again;
    assert(again.SetSpecial(addr.ToString()));
    assert(again == addr);
}

// A numeric parse never asks DNS, never yields an internal address, and what it
// yields prints as a text that parses back to it.
FUZZ_TARGET(lookup_numeric)
{
    FuzzedDataProvider provider(buffer);
    const uint16_t port = provider.ConsumeIntegral<uint16_t>();
    const std::string text = provider.ConsumeRemainingBytesAsString();
    const CService service = LookupNumeric(text, port, NumericOnly);
    if (!service.IsValid()) return;
    assert(!service.IsInternal());
    assert(LookupNumeric(service.ToString(), port ^ 1, NumericOnly) == service);
}

// Subnet texts never ask DNS; a subnet that parses prints as a text that parses to
// the same subnet.
FUZZ_TARGET(lookup_subnet)
{
    const std::string text(buffer.begin(), buffer.end());
    CSubNet subnet;
    if (!LookupSubNet(text, subnet, NumericOnly)) return;
    assert(subnet.IsValid());
    CSubNet again;
    assert(LookupSubNet(subnet.ToString(), again, NumericOnly));
    assert(again == subnet);
}
