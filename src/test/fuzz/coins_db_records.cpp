// The coins database from damaged storage: coin records with arbitrary keys and
// values, the best-block and head-blocks records as numbers or bytes, and records
// of the old per-transaction layout, written to a database that the coins view
// then opens. Reading, scanning, estimating and upgrading may fail or refuse but
// must not crash; a coin the scan decodes under its exact key reads the same
// through the view.
#include <clientversion.h>
#include <coins.h>
#include <dbwrapper.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <serialize.h>
#include <shutdown.h>
#include <streams.h>
#include <txdb.h>
#include <uint256.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/provider.h>

#include <algorithm>
#include <cassert>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

uint256 AnyHash(FuzzedDataProvider& provider)
{
    uint256 hash;
    const Bytes bytes = provider.ConsumeBytes(provider.ConsumeIntegralInRange<size_t>(0, 32));
    std::copy(bytes.begin(), bytes.end(), hash.begin());
    return hash;
}

/** key, then the rest as its bytes: a record key as the database stores it. */
template <typename... Parts>
fuzz_node::RawBytes Key(const Parts&... parts)
{
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    (ss << ... << parts);
    return fuzz_node::RawBytes{Bytes(ss.begin(), ss.end())};
}

void FillDatabase(CDBWrapper& db, FuzzedDataProvider& provider)
{
    for (int n = 0; n < 12 && provider.remaining_bytes() > 0; ++n) {
        switch (provider.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: { // a well-formed coin
            const uint32_t index = provider.ConsumeIntegral<uint32_t>();
            const Coin coin(CTxOut(provider.ConsumeIntegralInRange<CAmount>(0, MAX_MONEY),
                                   CScript() << OP_DUP << OP_HASH160 << Bytes(20, 7) << OP_EQUALVERIFY << OP_CHECKSIG),
                            provider.ConsumeIntegralInRange<uint32_t>(0, 1'000'000), provider.ConsumeBool());
            db.Write(Key(uint8_t{'C'}, AnyHash(provider), VARINT(index)), coin);
            break;
        }
        case 1: { // a coin key with any value
            const uint32_t index = provider.ConsumeIntegral<uint32_t>();
            db.Write(Key(uint8_t{'C'}, AnyHash(provider), VARINT(index)), fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(64)});
            break;
        }
        case 2: { // a key of the coin kind that does not parse as one
            Bytes key{'C'};
            const Bytes rest = provider.ConsumeRandomLengthBytes(40);
            key.insert(key.end(), rest.begin(), rest.end());
            db.Write(fuzz_node::RawBytes{key}, fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(64)});
            break;
        }
        case 3: // the best block
            if (provider.ConsumeBool()) {
                db.Write(uint8_t{'B'}, AnyHash(provider));
            } else {
                db.Write(uint8_t{'B'}, fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(40)});
            }
            break;
        case 4: // the head blocks of an interrupted flush, of any count
            if (provider.ConsumeBool()) {
                std::vector<uint256> heads(provider.ConsumeIntegralInRange<size_t>(0, 3));
                for (uint256& h : heads) h = AnyHash(provider);
                db.Write(uint8_t{'H'}, heads);
            } else {
                db.Write(uint8_t{'H'}, fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(100)});
            }
            break;
        case 5: // a record of the old layout
            db.Write(Key(uint8_t{'c'}, AnyHash(provider)), fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(80)});
            break;
        default: // a coin erased again
            db.Erase(Key(uint8_t{'C'}, AnyHash(provider), VARINT(uint32_t{0})));
        }
    }
}

} // namespace

FUZZ_TARGET_INIT(coins_db_records, fuzz_node::SetUpNode)
{
    FuzzedDataProvider provider(buffer);
    const fs::path path = fuzz_node::DataDir() / "coins_db_records";
    {
        CDBWrapper db(path, 1 << 16, /*fMemory=*/false, /*fWipe=*/true, /*obfuscate=*/true);
        FillDatabase(db, provider);
    }

    AbortShutdown();
    CCoinsViewDB view(path, 1 << 16, /*fMemory=*/false, /*fWipe=*/false);
    (void)view.GetBestBlock();
    const std::vector<uint256> heads = view.GetHeadBlocks();
    assert(heads.size() <= 3);
    (void)view.EstimateSize();

    // A key with bytes past the outpoint still decodes in the scan, but a lookup
    // of the outpoint asks for the exact key: only an outpoint that one record
    // of the scan decodes to, and that the view has, must read the same. (Such
    // a damaged key and the exact one may both be there, with different coins.)
    std::vector<std::pair<COutPoint, Coin>> decoded;
    std::map<COutPoint, int> records;
    size_t scanned = 0;
    for (std::unique_ptr<CCoinsViewCursor> cursor = view.Cursor(); cursor->Valid() && scanned < 64; cursor->Next(), ++scanned) {
        COutPoint outpoint;
        if (!cursor->GetKey(outpoint)) continue;
        ++records[outpoint];
        Coin coin;
        if (cursor->GetValue(coin)) decoded.emplace_back(outpoint, std::move(coin));
    }
    for (const auto& [outpoint, coin] : decoded) {
        if (records[outpoint] != 1 || !view.HaveCoin(outpoint)) continue;
        Coin again;
        assert(view.GetCoin(outpoint, again));
        assert(again == coin);
    }
    try {
        Coin coin;
        (void)view.GetCoin(COutPoint(AnyHash(provider), provider.ConsumeIntegral<uint32_t>()), coin);
    } catch (const dbwrapper_error&) {
        // Damage is reported, not taken for a spent coin.
    }
    (void)view.Upgrade();
}
