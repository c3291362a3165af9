#include <test/fuzz/fuzz.h>
#include <test/fuzz/scratch_dir.h>

#include <addrdb.h>
#include <addrman.h>
#include <chainparams.h>
#include <clientversion.h>
#include <streams.h>
#include <timedata.h>

#include <arpa/inet.h>

#include <cassert>
#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <vector>

namespace {

void SelectRegtest() { SelectParams("regtest"); }

/** A valid body (magic first) of a small manager with new and tried entries. */
const std::vector<unsigned char>& ValidPeersBody()
{
    static const std::vector<unsigned char> body = [] {
        auto am = std::make_unique<CAddrMan>(/*deterministic=*/true);
        for (uint32_t i = 0; i < 60; i++) {
            in_addr a;
            a.s_addr = htonl(0x58000000 + (i << 16) + 1);
            in_addr s;
            s.s_addr = htonl(0x08080808 + (i % 5 << 16));
            const CService svc(CNetAddr(a), 19333);
            am->Add(CAddress(svc, NODE_NETWORK, 1'700'000'000), CNetAddr(s));
            if (i % 3 == 0) am->Good(svc, false, 1'700'000'000);
        }
        CDataStream ss(SER_STORAGE, CLIENT_VERSION);
        ss << Params().MessageStart() << *am;
        return std::vector<unsigned char>(ss.begin(), ss.end());
    }();
    return body;
}

/** The input as a body, or (first byte odd) as byte changes to a valid one:
 *  pairs of a position and an XOR mask, then a cut-off length. */
std::vector<unsigned char> Body(FuzzBufferType buffer, const std::vector<unsigned char>& valid)
{
    if (buffer.empty() || buffer[0] % 2 == 0) return {buffer.begin(), buffer.end()};
    std::vector<unsigned char> out = valid;
    size_t i = 1;
    for (; i + 2 < buffer.size(); i += 3) {
        const size_t pos = (size_t(buffer[i]) << 8 | buffer[i + 1]) % out.size();
        out[pos] ^= buffer[i + 2];
    }
    if (i < buffer.size() && buffer[i] < 64) out.resize(out.size() * buffer[i] / 64);
    return out;
}

} // namespace

// Any body through the memory reader: it fails cleanly (and resets the manager)
// or leaves a consistent manager that writes and reads back to the same size.
FUZZ_TARGET_INIT(addrman_deserialize, SelectRegtest)
{
    CDataStream ds(SER_STORAGE, CLIENT_VERSION);
    const auto body = Body(buffer, ValidPeersBody());
    if (buffer.empty() || buffer[0] % 2 == 0) ds << Params().MessageStart();
    ds.write(reinterpret_cast<const char*>(body.data()), body.size());
    auto am = std::make_unique<CAddrMan>(/*deterministic=*/true);
    if (!CAddrDB::Read(*am, ds)) {
        assert(am->size() == 0);
        return;
    }
    assert(am->CheckConsistency() == 0);
    CDataStream out(SER_STORAGE, CLIENT_VERSION);
    out << Params().MessageStart() << *am;
    auto again = std::make_unique<CAddrMan>(/*deterministic=*/true);
    assert(CAddrDB::Read(*again, out));
    assert(again->size() == am->size());
    assert(again->CheckConsistency() == 0);
}

// Any anchors list: read whole or refused, never more than the data can hold.
FUZZ_TARGET_INIT(anchors_deserialize, SelectRegtest)
{
    CDataStream ds(SER_STORAGE, CLIENT_VERSION);
    ds << Params().MessageStart();
    ds.write(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    std::vector<CAddress> anchors;
    if (!ReadAnchors(ds, anchors)) assert(anchors.empty());
}

// Any text as the JSON ban list: read or refused (and set aside), never a throw.
FUZZ_TARGET(banlist_json)
{
    const auto& dir = fuzz_files::ScratchDir();
    const auto json = dir / "banlist.json";
    std::ofstream(json, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    banmap_t bans;
    bool dirty = true;
    CBanDB db(fs::path((dir / "banlist").string()));
    if (db.Read(bans, dirty)) {
        assert(!dirty);
        // What reads cleanly writes and reads back to the same subnets.
        assert(db.Write(bans));
        banmap_t again;
        assert(db.Read(again, dirty));
        assert(again.size() == bans.size());
    }
}

// Any bytes as the legacy ban map: read or a stream failure.
FUZZ_TARGET(legacy_banmap)
{
    CDataStream ds(SER_STORAGE, CLIENT_VERSION);
    ds.write(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    banmap_t bans;
    try {
        UnserializeLegacyBanMap(ds, bans);
    } catch (const std::ios_base::failure&) {
    }
}
