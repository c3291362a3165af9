#include <clientversion.h>
#include <coins.h>
#include <consensus/amount.h>
#include <node/utxo_snapshot.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <serialize.h>
#include <streams.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

// Arbitrary bytes as a snapshot file read the way activation reads it: the
// metadata, then coin records until the announced count, a refusal or the end.
// Whatever the reader accepts is within the base height, has a real output index
// and a value in the money range, keeps the running total exact and in range, and
// reads back the same after writing it again.

namespace {

using Bytes = std::vector<unsigned char>;

using fuzz_node::MemoryFile;

} // namespace

FUZZ_TARGET_INIT(utxo_snapshot, [] { static ECCVerifyHandle handle; })
{
    FuzzedDataProvider provider(buffer);
    const int base_height = provider.ConsumeIntegralInRange<int>(0, std::numeric_limits<int32_t>::max());
    Bytes bytes = provider.ConsumeRemainingBytes();

    CAutoFile file(MemoryFile(bytes), SER_STORAGE, CLIENT_VERSION);
    assert(!file.IsNull());
    node::SnapshotMetadata metadata;
    try {
        file >> metadata;
    } catch (const std::ios_base::failure&) {
        return;
    }

    node::SnapshotCoinReader reader(file, base_height);
    __int128 total = 0;
    for (uint64_t read = 0; read < metadata.m_coin_count; ++read) {
        COutPoint outpoint;
        Coin coin;
        const node::SnapshotCoinReader::Result result = reader.Next(outpoint, coin);
        if (result != node::SnapshotCoinReader::Result::OK) {
            if (result == node::SnapshotCoinReader::Result::TOTAL_OVERFLOW) {
                assert(total + coin.out.nValue > std::numeric_limits<CAmount>::max());
            }
            break;
        }
        assert(coin.nHeight <= static_cast<uint32_t>(base_height));
        assert(outpoint.n != COutPoint::NULL_INDEX);
        assert(MoneyRange(coin.out.nValue));
        assert(!coin.IsSpent());
        total += coin.out.nValue;
        assert(total == reader.TotalValue());

        CDataStream ss(SER_STORAGE, CLIENT_VERSION);
        ss << outpoint << coin;
        COutPoint outpoint2;
        Coin coin2;
        ss >> outpoint2 >> coin2;
        assert(outpoint2 == outpoint && coin2 == coin && ss.empty());
    }
    (void)reader.HasMoreCoins();
}
