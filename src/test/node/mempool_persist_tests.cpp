// "mempool.dat": the round trip of transactions, entry times, fee deltas and the
// unbroadcast set; the expiry boundary; damaged, foreign and missing files; and
// dumps that fail without harming the file already there.
#include <node/mempool_persist.h>

#include <consensus/amount.h>
#include <crypto/common.h>
#include <fs.h>
#include <random.h>
#include <shutdown.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>

#include <test/lib/python_oracle.h>
#include <test/node/mempool_setup.h>
#include <test/node/pool_accept_setup.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace test {
namespace {

constexpr CAmount FEE = 20'000;

using Bytes = std::vector<unsigned char>;

// Dumps the fixture's pool and loads the file into a second, empty pool on the same chainstate.
// Whatever the second pool holds therefore came from the file, while its inputs are still checked
// against the real chain.
class MempoolPersistTest : public PoolAcceptTest
{
protected:
    fs::path File(const char* name = "mempool.dat") const { return gArgs.GetDataDir(true) / name; }

    // A missing file reads as empty bytes, not as an error, so a comparison with non-empty bytes
    // also shows that the file exists.
    Bytes Read() const
    {
        std::ifstream in(File().string(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const Bytes& bytes) const
    {
        // Truncation matters because the damaged variants are written over one another: without it
        // a shorter one would keep the tail of the longer one before it.
        std::ofstream out(File().string(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    /** file, whose last delta entry ends one byte before the end, with that delta set. */
    static Bytes WithDelta(Bytes file, CAmount delta)
    {
        // Works only on a dump with an empty unbroadcast set, whose single count byte is the last
        // one; the eight bytes before it are the delta, in little-endian order. The cast keeps
        // negative values in two's complement, so -1 would be written as eight 0xff bytes. The
        // caller's bytes stay intact, since file is a copy.
        WriteLE64(file.data() + file.size() - 1 - 8, static_cast<uint64_t>(delta));
        return file;
    }

    /** Loads the file into a fresh pool, as a restarted node would. */
    bool Load(CTxMemPool& pool) { return LoadMempool(pool, Chainstate(), fsbridge::fopen); }

    // Keyed by txid, so two pools compare equal whatever order their entries are listed in.
    static std::map<uint256, std::pair<int64_t, int64_t>> TimesAndDeltas(const CTxMemPool& pool)
    {
        std::map<uint256, std::pair<int64_t, int64_t>> out;
        for (const TxMempoolInfo& info : pool.infoAll()) out[info.txRef->GetHash()] = {info.entryTime, info.feeDelta};
        return out;
    }
};

TEST_F(MempoolPersistTest, RoundTripOfTransactionsTimesDeltasAndTheUnbroadcastSet)
{
    const CTransactionRef parent = AcceptOrFail(PayFee({NextCoin()}, FEE));
    // Gives the child an entry time of its own; with equal times, a load that stamped all entries
    // alike could pass unnoticed.
    SetMockTime(Now() + 7);
    const CTransactionRef child = AcceptOrFail(PayFee({OutputOf(*parent, 0, SpendKind::P2WPKH)}, FEE));
    const CMutableTransaction to_confirm = PayFee({NextCoin()}, FEE);
    AcceptOrFail(to_confirm);
    const uint256 absent = uint256::ONE;
    m_mempool->PrioritiseTransaction(child->GetHash(), 5'000);
    // This txid is not in the pool, so its delta has no transaction record to travel in and must
    // be kept in the separate delta map.
    m_mempool->PrioritiseTransaction(absent, -700);
    m_mempool->AddUnbroadcastTx(parent->GetHash());
    m_mempool->AddUnbroadcastTx(to_confirm.GetHash());

    ASSERT_TRUE(DumpMempool(*m_mempool));
    EXPECT_FALSE(fs::exists(File("mempool.dat.new")));
    // Taken before the block is connected, while the transaction about to confirm is still among
    // the entries.
    const auto saved = TimesAndDeltas(*m_mempool);

    // Confirmed meanwhile: it cannot return, nor its unbroadcast entry.
    ConnectOrFail(BuildBlock({to_confirm}));

    CTxMemPool restored(nullptr, 1);
    ASSERT_TRUE(Load(restored));
    // The expectation is the saved state less the confirmed transaction, whose input the chain has
    // already spent. The parent and the child must come back with their original times, not the
    // time of the load.
    auto expected = saved;
    expected.erase(to_confirm.GetHash());
    EXPECT_EQ(TimesAndDeltas(restored), expected);
    EXPECT_EQ(restored.GetFeeDeltas(), (std::map<uint256, CAmount>{{child->GetHash(), 5'000}, {absent, -700}}));
    EXPECT_EQ(restored.GetUnbroadcastTxs(), std::set<uint256>{parent->GetHash()});
    // The delta counted when the child came back.
    LOCK(restored.cs_pool);
    // GetFeeDeltas alone would not show that the entry took the delta into account: its modified
    // fee must be 20,000 + 5,000 = 25,000.
    EXPECT_EQ((*restored.GetIter(child->GetHash()))->GetModifiedFee(), FEE + 5'000);
}

TEST_F(MempoolPersistTest, AnEmptyPoolWritesEighteenBytes)
{
    ASSERT_TRUE(DumpMempool(*m_mempool, fsbridge::fopen, /*skip_file_commit=*/true));
    // Eight bytes of version, eight of transaction count, then one count byte each for the deltas
    // and the unbroadcast set: 8 + 8 + 1 + 1 = 18. The version is little-endian, so its 1 is in
    // the first byte and the rest are zero.
    Bytes expected(18, 0);
    expected[0] = 1;
    EXPECT_EQ(Read(), expected);
}

// Python reads the file on its own: the framing, every transaction with its txid
// computed from the bytes, parents before children, the times and deltas, and
// the ascending orders of the delta map and the unbroadcast set.
const char* const PYTHON_MEMPOOL_DAT_READER = R"(
import hashlib, struct, sys
data = open(sys.stdin.readline().strip(), 'rb').read()
pos = 0
def take(n):
    global pos
    assert pos + n <= len(data), 'short file'
    pos += n
    return data[pos - n:pos]
def compact():
    n = take(1)[0]
    return n if n < 253 else int.from_bytes(take({253: 2, 254: 4, 255: 8}[n]), 'little')
def transaction():
    version = take(4)
    witness = data[pos:pos + 2] == b'\x00\x01'
    if witness:
        take(2)
    start = pos
    spent = []
    n_in = compact()
    for _ in range(n_in):
        spent.append(take(32)[::-1].hex()); take(4); take(compact()); take(4)
    for _ in range(compact()):
        take(8); take(compact())
    end = pos
    if witness:
        for _ in range(n_in):
            for _ in range(compact()):
                take(compact())
    stripped = version + data[start:end] + take(4)
    return hashlib.sha256(hashlib.sha256(stripped).digest()).digest()[::-1].hex(), spent
print('version', struct.unpack('<Q', take(8))[0])
records = []
for _ in range(struct.unpack('<Q', take(8))[0]):
    txid, spent = transaction()
    time, delta = struct.unpack('<qq', take(16))
    print('tx', txid, time, delta)
    records.append((txid, spent))
order = {txid: i for i, (txid, _) in enumerate(records)}
for i, (_, spent) in enumerate(records):
    assert all(order.get(parent, -1) < i for parent in spent), 'child before its parent'
for name, has_value in (('delta', True), ('unbroadcast', False)):
    keys = []
    for _ in range(compact()):
        keys.append(take(32))
        print(name, keys[-1][::-1].hex(), *(struct.unpack('<q', take(8)) if has_value else ()))
    assert keys == sorted(keys), name + ' out of order'
assert pos == len(data), 'trailing bytes'
print('end')
)";

TEST_F(MempoolPersistTest, TheFileAsAnIndependentReaderSeesIt)
{
    const CTransactionRef parent = AcceptOrFail(PayFee({NextCoin()}, FEE));
    SetMockTime(Now() + 3);
    const CTransactionRef child = AcceptOrFail(PayFee({OutputOf(*parent, 0, SpendKind::P2WPKH)}, FEE));
    const CTransactionRef other = AcceptOrFail(PayFee({NextCoin()}, 2 * FEE));
    m_mempool->PrioritiseTransaction(child->GetHash(), 11);
    // Three random txids go into a sorted map, so the expected lines come out in ascending order
    // although the deltas were given in random order. A single entry could not show that the
    // writer sorts.
    std::map<uint256, CAmount> absent;
    for (CAmount i = 1; i <= 3; ++i) {
        const uint256 txid = GetRandHash();
        absent[txid] = -i;
        m_mempool->PrioritiseTransaction(txid, -i);
    }
    m_mempool->AddUnbroadcastTx(child->GetHash());
    m_mempool->AddUnbroadcastTx(other->GetHash());
    ASSERT_TRUE(DumpMempool(*m_mempool));

    std::vector<std::string> expected{"version 1"};
    // infoAll also fixes the expected order of the records, so the file must follow the pool's own
    // listing. The child's delta of 11 appears in its transaction line and not among the delta
    // lines, which are for transactions outside the pool.
    for (const TxMempoolInfo& info : m_mempool->infoAll()) {
        expected.push_back(strprintf("tx %s %d %d", info.txRef->GetHash().GetHex(), info.entryTime, info.feeDelta));
    }
    for (const auto& [txid, delta] : absent) expected.push_back(strprintf("delta %s %d", txid.GetHex(), delta));
    // The set sorts the two txids, as the file must, whichever of them was added first.
    for (const uint256& txid : std::set<uint256>{child->GetHash(), other->GetHash()}) {
        expected.push_back("unbroadcast " + txid.GetHex());
    }
    expected.push_back("end");
    // One version line, three transactions, three deltas, two unbroadcast txids and the end line:
    // 1 + 3 + 3 + 2 + 1 = 10. The check keeps a pool that lost an entry from passing with a
    // shorter list on both sides.
    ASSERT_EQ(expected.size(), 10u);
    EXPECT_EQ(RunPython(PYTHON_MEMPOOL_DAT_READER, {File().string()}), expected);
}

TEST_F(MempoolPersistTest, RecordsAtTheExpiryTimeoutAreSkipped)
{
    const CTransactionRef old_tx = AcceptOrFail(PayFee({NextCoin()}, FEE));
    // One second between the entry times lets a single load time separate the two records, which
    // pins the boundary to the second.
    SetMockTime(Now() + 1);
    const CTransactionRef newer_tx = AcceptOrFail(PayFee({NextCoin()}, FEE));
    m_mempool->PrioritiseTransaction(old_tx->GetHash(), 3);
    ASSERT_TRUE(DumpMempool(*m_mempool));

    const ScopedArgs expiry(std::vector<std::pair<std::string, std::string>>{{"-mempoolexpiry", "2"}});
    // The option counts hours, so this step of 2 * 60 * 60 = 7,200 seconds is exactly the timeout
    // set above.
    SetMockTime(Now() + 2 * 60 * 60);
    CTxMemPool restored(nullptr, 1);
    ASSERT_TRUE(Load(restored));
    EXPECT_EQ(PoolTxids(restored), std::set<uint256>{newer_tx->GetHash()});
    // An expired record's delta is still applied.
    EXPECT_EQ(restored.GetFeeDeltas(), (std::map<uint256, CAmount>{{old_tx->GetHash(), 3}}));
}

TEST_F(MempoolPersistTest, DamagedForeignAndMissingFiles)
{
    const CTransactionRef first = AcceptOrFail(PayFee({NextCoin()}, FEE));
    const CTransactionRef second = AcceptOrFail(PayFee({NextCoin()}, FEE));
    // A delta for a transaction outside the pool gives the file one entry in its delta map, which
    // the cases below cut or overwrite.
    m_mempool->PrioritiseTransaction(uint256::ONE, 9);
    ASSERT_TRUE(DumpMempool(*m_mempool));
    const Bytes good = Read();
    // Parents come first, then by fee rate and txid: find which record is first.
    const std::vector<TxMempoolInfo> order = m_mempool->infoAll();
    const uint256 first_written = order.at(0).txRef->GetHash();
    // Counted from the end: one byte for the empty unbroadcast set, then 40 for the delta entry (a
    // 32-byte txid and an 8-byte amount) and one for the delta count. What is left ends right
    // after the last transaction record.
    const size_t end_of_records = good.size() - (1 + 40) - 1; // one delta, no unbroadcast txid
    // Version and transaction count take 16 bytes, then come the first transaction and its entry
    // time and delta, another 16. For a transaction of 200 bytes the second record would start at
    // 16 + 200 + 16 = 232.
    const size_t end_of_first = 16 + SerializedSize(*order.at(0).txRef, CLIENT_VERSION) + 16;

    struct Case {
        const char* name;
        std::function<Bytes()> make; // empty optional: no file
        // Separate from the two fields below, because a failed load does not undo itself: records
        // and deltas accepted before the damage stay in the pool.
        bool loads;
        std::set<uint256> txids;
        bool delta_restored;
    };
    // The cuts move through the file in order, so each shows what was already applied when reading
    // stopped. Ten bytes into the second record only the first transaction is in; 20 bytes past
    // the records both are in but no delta; without the last byte the deltas are in too, and still
    // the load reports failure.
    const std::vector<Case> cases{
        {"intact", [&] { return good; }, true, {first->GetHash(), second->GetHash()}, true},
        {"version 2",
         [&] {
             Bytes b = good;
             b[0] = 2;
             return b;
         },
         false, {}, false},
        {"cut inside the second record", [&] { return Bytes(good.begin(), good.begin() + end_of_first + 10); }, false,
         {first_written}, false},
        {"cut inside the deltas", [&] { return Bytes(good.begin(), good.begin() + end_of_records + 20); }, false,
         {first->GetHash(), second->GetHash()}, false},
        {"unbroadcast set missing", [&] { return Bytes(good.begin(), good.end() - 1); }, false,
         {first->GetHash(), second->GetHash()}, true},
        // A total delta beyond the money supply either way only comes from damage.
        {"delta of the whole money supply", [&] { return WithDelta(good, MAX_MONEY); }, true,
         {first->GetHash(), second->GetHash()}, true},
        {"delta one past the money supply", [&] { return WithDelta(good, MAX_MONEY + 1); }, false,
         {first->GetHash(), second->GetHash()}, false},
        {"delta one past the money supply, negative", [&] { return WithDelta(good, -MAX_MONEY - 1); }, false,
         {first->GetHash(), second->GetHash()}, false},
        {"garbage", [&] { return Bytes(40, 0xee); }, false, {}, false},
        {"empty", [&] { return Bytes(); }, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.make());
        // A new pool for each case, so nothing accepted from one variant can satisfy the next.
        CTxMemPool restored(nullptr, 1);
        EXPECT_EQ(Load(restored), c.loads);
        EXPECT_EQ(PoolTxids(restored), c.txids);
        // The count is 1 only if the entry exists, so a delta that was read but refused must leave
        // no entry at all, not one with a changed amount.
        EXPECT_EQ(restored.GetFeeDeltas().count(uint256::ONE), c.delta_restored ? 1u : 0u);
    }

    // The last case left an empty file behind; removing it tests the separate path where the file
    // cannot be opened.
    fs::remove(File());
    CTxMemPool restored(nullptr, 1);
    EXPECT_FALSE(Load(restored));
}

/** A stdio stream onto a real file that fails once budget bytes were written:
 *  the data reaches the file partly, as on a full disk. */
struct FailingWrite {
    FILE* real;
    // Bytes that may still be written. It only shrinks, so once it is used up every later
    // non-empty write fails as well.
    size_t budget;

    static ssize_t WriteFn(void* cookie, const char* buf, size_t size)
    {
        auto* self = static_cast<FailingWrite*>(cookie);
        // With a budget of 20 and a buffer of 100 bytes, 20 reach the real file and the call
        // reports failure, since n differs from size.
        const size_t n = std::min(size, self->budget);
        if (n > 0) std::fwrite(buf, 1, n, self->real);
        self->budget -= n;
        return n == size ? static_cast<ssize_t>(size) : -1;
    }
    // Runs when the outer stream is closed. It closes the real file and frees the object that Open
    // allocated, so neither the stream nor its cookie may be used afterwards.
    static int CloseFn(void* cookie)
    {
        auto* self = static_cast<FailingWrite*>(cookie);
        const int result = std::fclose(self->real);
        delete self;
        return result;
    }

    // The returned stream has its own buffer in front of WriteFn, so the budget may be overrun
    // only when that buffer is flushed or the stream is closed. A writer that checks just its
    // individual writes would miss the failure. A file that cannot be opened gives null, as fopen
    // does.
    static FILE* Open(const fs::path& path, const char* mode, size_t budget)
    {
        FILE* real = fsbridge::fopen(path, mode);
        if (real == nullptr) return nullptr;
        cookie_io_functions_t io{nullptr, &WriteFn, nullptr, &CloseFn};
        return fopencookie(new FailingWrite{real, budget}, mode, io);
    }
};

TEST_F(MempoolPersistTest, AFailedDumpLeavesTheOldFile)
{
    const CTransactionRef kept = AcceptOrFail(PayFee({NextCoin()}, FEE));
    ASSERT_TRUE(DumpMempool(*m_mempool));
    const Bytes before = Read();
    // Makes the pool differ from the file, so a dump that did replace it would change the bytes
    // compared below.
    AcceptOrFail(PayFee({NextCoin()}, FEE));

    struct Case {
        const char* name;
        FopenFn opener;
        bool skip_commit;
    };
    // The three openers fail at different stages: at the open, at the flush that goes with the
    // commit, and, with the commit skipped, no later than the close. The budget of 20 bytes covers
    // the 16-byte header and four bytes of the first record, so an incomplete file has really been
    // written by then.
    const std::vector<Case> cases{
        {"cannot open", [](const fs::path&, const char*) -> FILE* { return nullptr; }, false},
        {"disk full before the commit",
         [](const fs::path& p, const char* m) { return FailingWrite::Open(p, m, 20); }, false},
        {"disk full at close, no commit",
         [](const fs::path& p, const char* m) { return FailingWrite::Open(p, m, 20); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DumpMempool(*m_mempool, c.opener, c.skip_commit));
        EXPECT_EQ(Read(), before);
    }
    // Equal bytes show that the file was left alone; loading it shows that it is still usable and
    // holds the pool as it was before the second transaction.
    CTxMemPool restored(nullptr, 1);
    ASSERT_TRUE(Load(restored));
    EXPECT_EQ(PoolTxids(restored), std::set<uint256>{kept->GetHash()});
}

TEST_F(MempoolPersistTest, ChainstateLoadFollowsPersistMempoolAndShutdown)
{
    AcceptOrFail(PayFee({NextCoin()}, FEE));
    ASSERT_TRUE(DumpMempool(*m_mempool));
    {
        LOCK(cs_main);
        // The chainstate loads into its own pool, so that pool is emptied here instead of making a
        // second one as the other tests do.
        m_mempool->clear();
    }
    {
        const ScopedArgs off(std::vector<std::pair<std::string, std::string>>{{"-persistmempool", "0"}});
        Chainstate().LoadMempool(gArgs);
        EXPECT_EQ(m_mempool->size(), 0u);
        // Skipping the load on request still counts as loaded, unlike the interrupted load below.
        EXPECT_TRUE(m_mempool->IsLoaded());
    }
    // The step above left the pool marked as loaded; without this reset the check after the
    // interrupted load would test the old mark.
    m_mempool->SetIsLoaded(false);
    StartShutdown();
    Chainstate().LoadMempool(gArgs);
    // The shutdown request is global. Left standing, it would interrupt the final load too and
    // reach later tests in the same process.
    AbortShutdown();
    // Stopped during the load: the pool must not count as loaded, or shutdown
    // would overwrite the file with what little was read.
    EXPECT_FALSE(m_mempool->IsLoaded());
    // The single record was accepted before the request was noticed, so stopping early does not
    // mean an empty pool.
    EXPECT_EQ(m_mempool->size(), 1u);

    // Loading again over a pool that already holds the file's only transaction must still finish
    // and count as loaded.
    Chainstate().LoadMempool(gArgs);
    EXPECT_TRUE(m_mempool->IsLoaded());
}

} // namespace
} // namespace test
