// Addresses, services and address records read from arbitrary bytes in every
// stream form. What reads must keep the address invariant (classification and
// texts never trip an assertion) and write bytes that read back to an equal value.
#include <netaddress.h>
#include <streams.h>
#include <version.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>
#include <test/lib/asmap_program.h>

#include <cassert>
#include <ios>
#include <vector>

namespace {

constexpr int V2 = PROTOCOL_VERSION | ADDRV2_FORMAT;

/** Asks every question an address answers; none may fail on a read address. */
void Exercise(const CNetAddr& addr, const std::vector<bool>& asmap)
{
    (void)addr.ToString();
    (void)addr.GetAddrBytes();
    (void)addr.GetHash();
    (void)addr.IsBindAny();
    (void)addr.GetNetwork();
    (void)addr.GetReachabilityFrom(&addr);
    (void)addr.GetReachabilityFrom(nullptr);
    (void)addr.GetMappedAS(asmap);
    const std::vector<unsigned char> group = addr.GetGroup(asmap);
    assert(!group.empty());
    if (addr.HasLinkedIPv4()) (void)addr.GetLinkedIPv4();
    assert(!addr.IsRoutable() || addr.IsValid());
    const CSubNet single(addr);
    assert(single.IsValid() == !addr.IsInternal());
    assert(!single.IsValid() || single.Match(addr) == addr.IsValid());
    if (addr.IsIPv4() || addr.IsIPv6()) {
        const CSubNet prefix(addr, static_cast<uint8_t>(addr.GetHash() % 140));
        assert(!prefix.IsValid() || prefix.SanityCheck());
        assert(!prefix.IsValid() || !addr.IsValid() || prefix.Match(addr));
    }
}

bool Same(const CNetAddr& a, const CNetAddr& b) { return a == b; }
bool Same(const CService& a, const CService& b) { return a == b; }
bool Same(const CAddress& a, const CAddress& b)
{
    return a.nTime == b.nTime && a.nServices == b.nServices && static_cast<const CService&>(a) == b;
}

template <typename T>
void RoundTrip(const T& obj, int type, int version)
{
    CDataStream out(type, version);
    out << obj;
    T back;
    out >> back;
    assert(out.empty());
    assert(Same(back, obj));
}

/** No AS map, and one that splits the addresses by their first bit into two AS. */
const std::vector<std::vector<bool>>& Asmaps()
{
    static const std::vector<std::vector<bool>> maps = [] {
        test::AsmapProgram split, low, high;
        low.Return(64512);
        high.Return(64513);
        split.Branch(low, high).Pad();
        assert(SanityCheckASMap(split.bits));
        return std::vector<std::vector<bool>>{{}, split.bits};
    }();
    return maps;
}

/** An "addrv2"-like list built from the input: mostly known ids with their own
 *  lengths, IPv6 entries sometimes behind a special prefix, so that short runs
 *  reach every branch of the reader rather than only its length checks. */
std::vector<uint8_t> ShapedAddrV2List(FuzzedDataProvider& provider)
{
    static const size_t sizes[] = {0, 4, 16, 10, 32, 32, 16};
    std::vector<uint8_t> out;
    while (provider.remaining_bytes() > 0 && out.size() < 4096) {
        const uint8_t id = provider.ConsumeBool() ? provider.ConsumeIntegral<uint8_t>() : provider.ConsumeIntegralInRange<uint8_t>(1, 6);
        const size_t len = (id <= 6 && provider.ConsumeIntegralInRange<int>(0, 7) != 0) ? sizes[id] : provider.ConsumeIntegralInRange<size_t>(0, 520);
        CDataStream entry(SER_NETWORK, V2);
        entry << id;
        WriteCompactSize(entry, len);
        std::vector<uint8_t> data = provider.ConsumeBytes(len);
        data.resize(len);
        if (id == CNetAddr::IPV6 && len == 16) {
            const int prefix = provider.ConsumeIntegralInRange<int>(0, 3);
            if (prefix == 1) std::copy(IPV4_IN_IPV6_PREFIX.begin(), IPV4_IN_IPV6_PREFIX.end(), data.begin());
            if (prefix == 2) std::copy(TORV2_IN_IPV6_PREFIX.begin(), TORV2_IN_IPV6_PREFIX.end(), data.begin());
            if (prefix == 3) std::copy(INTERNAL_IN_IPV6_PREFIX.begin(), INTERNAL_IN_IPV6_PREFIX.end(), data.begin());
        }
        out.insert(out.end(), UCharCast(entry.data()), UCharCast(entry.data()) + entry.size());
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

} // namespace

FUZZ_TARGET(netaddr_deserialize)
{
    FuzzedDataProvider provider(buffer);
    const int mode = provider.ConsumeIntegralInRange<int>(0, 2);
    const bool v2 = mode != 0;
    const std::vector<uint8_t> bytes = mode == 2 ? ShapedAddrV2List(provider) : provider.ConsumeRemainingBytes();
    const int version = v2 ? V2 : PROTOCOL_VERSION;
    CDataStream ss(std::span<const unsigned char>(bytes.data(), bytes.size()), SER_NETWORK, version);
    // A list of addresses, as an "addrv2" message carries, read until the data ends.
    while (!ss.empty()) {
        CNetAddr addr;
        try {
            if (v2) {
                addr.UnserializeV2Stream(ss);
            } else {
                ss >> addr;
            }
        } catch (const std::ios_base::failure&) {
            return;
        }
        for (const auto& asmap : Asmaps()) Exercise(addr, asmap);
        RoundTrip(addr, SER_NETWORK, V2);
        if (addr.IsAddrV1Compatible()) RoundTrip(addr, SER_NETWORK, PROTOCOL_VERSION);
    }
}

FUZZ_TARGET(address_deserialize)
{
    struct Form {
        int type;
        int version;
    };
    static const Form forms[] = {
        {SER_STORAGE, CLIENT_VERSION | ADDRV2_FORMAT},
        {SER_STORAGE, CLIENT_VERSION},
        {SER_NETWORK, INIT_PROTO_VERSION},
        {SER_NETWORK, PROTOCOL_VERSION},
        {SER_NETWORK, V2},
    };
    FuzzedDataProvider provider(buffer);
    const Form form = provider.PickValueInArray(forms);
    const bool service_only = provider.ConsumeBool();
    const std::vector<uint8_t> bytes = provider.ConsumeRemainingBytes();
    CDataStream ss(std::span<const unsigned char>(bytes.data(), bytes.size()), form.type, form.version);
    try {
        if (service_only) {
            CService svc;
            ss >> svc;
            (void)svc.ToString();
            (void)svc.GetKey();
            if (svc.IsAddrV1Compatible() || (form.version & ADDRV2_FORMAT)) RoundTrip(svc, form.type, form.version);
            return;
        }
        CAddress addr;
        ss >> addr;
        Exercise(addr, Asmaps()[1]);
        (void)addr.ToString();
        if (addr.IsAddrV1Compatible() || (form.version & ADDRV2_FORMAT)) {
            RoundTrip(addr, form.type, form.version);
        }
    } catch (const std::ios_base::failure&) {
    }
}
