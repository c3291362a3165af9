// Compact blocks: the wire forms of the four payloads, short ids against a
// Python model, and rebuilding blocks from the pools and the extra ring.
#include <blockencodings.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <test/lib/python_oracle.h>
#include <test/lib/stream_failure.h>
#include <test/node/pool_accept_setup.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace test {
namespace {

using Bytes = std::vector<unsigned char>;

// Gives the network encoding of an object as plain bytes, which the tests compare, cut up or
// extend by hand.
template <typename T>
Bytes Ser(const T& obj)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << obj;
    return Bytes(ss.begin(), ss.end());
}

// Lists the witness hashes in block order. The block hash covers only the header, so comparing
// these as well shows that a rebuilt block holds the same transactions, witnesses included, in the
// same places.
std::vector<uint256> Wtxids(const CBlock& block)
{
    std::vector<uint256> out;
    for (const auto& tx : block.vTransactions) out.push_back(tx->GetWitnessHash());
    return out;
}

// A decoding error leaves as an exception, whose text the limit tests compare through FailureOf.
// Bytes left over after the object are not reported.
template <typename T>
T Deser(const Bytes& bytes)
{
    CDataStream ss(bytes, SER_NETWORK, PROTOCOL_VERSION);
    T obj;
    ss >> obj;
    return obj;
}

// SipHash-2-4 written from the paper, checked on its vector, and the key
// derivation from the header and nonce with hashlib.
const char* const SHORT_ID_ORACLE = R"(
import hashlib, struct, sys
M = (1 << 64) - 1
def rotl(x, b): return ((x << b) | (x >> (64 - b))) & M
def siphash(k0, k1, m):
    v = [k0 ^ 0x736f6d6570736575, k1 ^ 0x646f72616e646f6d, k0 ^ 0x6c7967656e657261, k1 ^ 0x7465646279746573]
    def rnd():
        v[0] = (v[0] + v[1]) & M; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & M; v[3] = rotl(v[3], 16); v[3] ^= v[2]
        v[0] = (v[0] + v[3]) & M; v[3] = rotl(v[3], 21); v[3] ^= v[0]
        v[2] = (v[2] + v[1]) & M; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32)
    b = m + b'\0' * (7 - len(m) % 8) + bytes([len(m) & 0xff])
    for i in range(0, len(b), 8):
        w = struct.unpack('<Q', b[i:i+8])[0]
        v[3] ^= w; rnd(); rnd(); v[0] ^= w
    v[2] ^= 0xff
    for _ in range(4): rnd()
    return v[0] ^ v[1] ^ v[2] ^ v[3]
key = bytes(range(16))
assert siphash(*struct.unpack('<QQ', key), bytes(range(15))) == 0xa129ca6149be45e5
for line in sys.stdin:
    head, h = line.split()
    d = hashlib.sha256(bytes.fromhex(head)).digest()
    k0, k1 = struct.unpack('<QQ', d[:16])
    print('%012x' % (siphash(k0, k1, bytes.fromhex(h)) & ((1 << 48) - 1)))
)";

// Builds blocks whose spends are never submitted by BlockOf itself. Each test then decides what a
// PartiallyDownloadedBlock can find, by accepting chosen transactions into a pool or by passing a
// ring of extra ones to InitData, and FillBlock receives the rest.
class CompactBlockTest : public PoolAcceptTest
{
protected:
    /** A block of a coinbase and n spends, none in any pool. */
    CBlock BlockOf(size_t n, std::vector<CMutableTransaction>* txs_out = nullptr)
    {
        std::vector<CMutableTransaction> txs;
        // Each spend takes its own coin from NextCoin, so the transactions do not conflict and can
        // be accepted in any selection.
        for (size_t i = 0; i < n; ++i) txs.push_back(PayFee({NextCoin()}, 20000));
        // The coinbase comes first in the block, so txs[i] is found again as vTransactions[i + 1].
        if (txs_out) *txs_out = txs;
        return BuildBlock(txs);
    }
};

TEST_F(CompactBlockTest, ShortIdsMatchThePythonModelAndTheWireForm)
{
    const CBlock block = BlockOf(3);
    // Both kinds of id are checked, since the same block gives different short ids depending on
    // whether txids or wtxids are hashed.
    for (const bool use_wtxid : {true, false}) {
        const CBlockHeaderAndShortTxIDs cmpct(block, use_wtxid);
        // The block has four transactions. The coinbase travels in full as the prefilled one,
        // which leaves three short ids.
        ASSERT_EQ(cmpct.short_ids.size(), 3u);
        ASSERT_EQ(cmpct.prefilled_txs.size(), 1u);
        EXPECT_EQ(cmpct.prefilled_txs[0].index, 0);
        EXPECT_EQ(cmpct.prefilled_txs[0].tx, block.vTransactions[0]);

        // The SipHash keys come from the SHA-256 of these 88 bytes, header then nonce. The model
        // reads the first 16 bytes of the digest as two little-endian 64-bit keys.
        const std::string head = HexStr(Ser(cmpct.header)) + HexStr(Ser(cmpct.nonce));
        std::vector<std::string> input;
        for (size_t i = 1; i < block.vTransactions.size(); ++i) {
            const CTransaction& tx = *block.vTransactions[i];
            const uint256& h = use_wtxid ? tx.GetWitnessHash() : tx.GetHash();
            // The hash is written in its stored byte order and not in the reversed order used for
            // display, because SipHash runs over the stored bytes.
            input.push_back(head + " " + HexStr(Span{h.data(), h.size()}));
        }
        const auto out = RunPython(SHORT_ID_ORACLE, input);
        ASSERT_EQ(out.size(), 3u);
        const Bytes wire = Ser(cmpct);
        // header, nonce, count 3, then 6 bytes an id.
        ASSERT_GE(wire.size(), 80u + 8 + 1 + 18);
        // Offset 88 is the 80 byte header plus the 8 byte nonce. The ids follow the one-byte
        // count, at offsets 89, 95 and 101.
        EXPECT_EQ(wire[88], 3);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(strprintf("%012x", cmpct.short_ids[i]), out[i]);
            uint64_t le = 0;
            // Ids are sent with the low byte first, so byte b supplies the bits from 8 * b
            // upwards.
            for (size_t b = 0; b < 6; ++b) le |= uint64_t{wire[89 + 6 * i + b]} << (8 * b);
            EXPECT_EQ(le, cmpct.short_ids[i]);
        }

        const auto back = Deser<CBlockHeaderAndShortTxIDs>(wire);
        EXPECT_EQ(back.short_ids, cmpct.short_ids);
        // The keys are not part of the encoding, so equal values show that decoding derives them
        // again from the header and nonce.
        EXPECT_EQ(back.short_id_k0, cmpct.short_id_k0);
        EXPECT_EQ(back.short_id_k1, cmpct.short_id_k1);
        EXPECT_EQ(back.header.GetHash(), block.GetHash());
        EXPECT_EQ(Ser(back), wire);
    }
}

TEST_F(CompactBlockTest, TxidAndWtxidIdsAgreeWithoutWitnessData)
{
    CBlock block = BlockOf(0);
    CMutableTransaction plain;
    // The spent output does not exist, which does not matter because the block is only encoded and
    // never validated.
    plain.vin.emplace_back(COutPoint(uint256::ONE, 0));
    plain.vout.emplace_back(1, CScript() << OP_1);
    block.vTransactions.push_back(MakeTransactionRef(plain));
    CBlockHeaderAndShortTxIDs a(block, true);
    CBlockHeaderAndShortTxIDs b(block, false);
    // Short ids depend on the nonce through the keys, so the two objects can be compared only once
    // they share one.
    b.nonce = a.nonce;
    // Needed after changing the nonce by hand; with the old keys the id computed on the next line
    // would not match.
    b.FillShortTxIDSelector();
    b.short_ids = {b.GetShortID(block.vTransactions[1]->GetHash())};
    EXPECT_EQ(a.short_ids, b.short_ids);
}

TEST(BlockEncodings, RequestAndResponseWireForms)
{
    BlockTransactionsRequest req;
    req.block_hash = uint256::ONE;
    req.indexes = {1, 3, 4};
    const Bytes wire = Ser(req);
    ASSERT_EQ(wire.size(), 32u + 4);
    // The first byte is the count. Each index is then sent as its distance from the previous one,
    // less one: 1 goes as 1, 3 as 3 - 1 - 1 = 1, and 4 as 4 - 3 - 1 = 0.
    EXPECT_EQ(Bytes(wire.begin() + 32, wire.end()), (Bytes{3, 1, 1, 0}));
    const auto back = Deser<BlockTransactionsRequest>(wire);
    EXPECT_EQ(back.block_hash, req.block_hash);
    EXPECT_EQ(back.indexes, req.indexes);

    // Positions 65535 then one more: the second sum passes 16 bits.
    Bytes over(32, 0);
    // The bytes fd ff ff encode 65535. The next difference of 0 means one position further, 65536,
    // which no longer fits an index.
    over.insert(over.end(), {2, 0xfd, 0xff, 0xff, 0});
    EXPECT_EQ(FailureOf([&] { Deser<BlockTransactionsRequest>(over); }), "differential value overflow");
    Bytes top(32, 0);
    // The same first value alone is accepted, so the limit lies exactly above 65535.
    top.insert(top.end(), {1, 0xfd, 0xff, 0xff});
    EXPECT_EQ(Deser<BlockTransactionsRequest>(top).indexes, std::vector<uint16_t>{65535});
    // One difference above 16 bits.
    Bytes wrap(32, 0);
    // The bytes fe 00 00 01 00 encode 65536. The difference is too large by itself and must be
    // refused, not cut down to 0.
    wrap.insert(wrap.end(), {1, 0xfe, 0, 0, 1, 0});
    EXPECT_EQ(FailureOf([&] { Deser<BlockTransactionsRequest>(wrap); }), "differential value overflow");

    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 7));
    mtx.vout.emplace_back(5, CScript() << OP_1);
    BlockTransactions resp(req);
    // The constructor makes one slot for each requested index. They are replaced by a single real
    // transaction before encoding.
    EXPECT_EQ(resp.txs.size(), 3u);
    resp.txs = {MakeTransactionRef(mtx)};
    const auto resp_back = Deser<BlockTransactions>(Ser(resp));
    EXPECT_EQ(resp_back.block_hash, req.block_hash);
    ASSERT_EQ(resp_back.txs.size(), 1u);
    EXPECT_EQ(resp_back.txs[0]->GetHash(), resp.txs[0]->GetHash());
}

TEST_F(CompactBlockTest, DecoderLimits)
{
    const CBlock block = BlockOf(0);
    const Bytes base = Ser(CBlockHeaderAndShortTxIDs(block, true));
    // Header and nonce, then the counts and entries given.
    auto with = [&](const Bytes& tail) {
        // The first 88 bytes stay valid, so a decoding failure can only come from the tail that a
        // case supplies.
        Bytes b(base.begin(), base.begin() + 88);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // A prefilled index of 65536.
    EXPECT_EQ(FailureOf([&] { Deser<CBlockHeaderAndShortTxIDs>(with({0, 1, 0xfe, 0, 0, 1, 0})); }),
              "CompactSize exceeds limit of type");
    // 65536 short ids and no prefilled ones.
    Bytes many{0xfe, 0, 0, 1, 0};
    // Five bytes announce 65536 ids, and the six bytes for each of them are really present.
    // Decoding thus fails on the number of transactions and not on data that ends too early.
    many.resize(many.size() + 65536 * 6, 0x11);
    many.push_back(0);
    EXPECT_EQ(FailureOf([&] { Deser<CBlockHeaderAndShortTxIDs>(with(many)); }), "indexes overflowed 16 bits");
    CBlockHeaderAndShortTxIDs bad(block, true);
    // The largest id of six bytes is 2^48 - 1. One more must be refused when writing, since
    // dropping the high bits would send a different id.
    bad.short_ids = {uint64_t{1} << 48};
    EXPECT_EQ(FailureOf([&] { Ser(bad); }), "CustomUintFormatter value out of range");
}

TEST_F(CompactBlockTest, InitDataRejectsMalformedCompactBlocks)
{
    const CBlock block = BlockOf(2);
    // Two short ids and one prefilled coinbase make three slots, 0 to 2. The index cases below
    // count against that.
    const CBlockHeaderAndShortTxIDs good(block, true);
    const CTransactionRef cb = block.vTransactions[0];
    const CTransactionRef empty = MakeTransactionRef(CMutableTransaction());
    struct Case {
        const char* name;
        std::function<void(CBlockHeaderAndShortTxIDs&)> change;
        ReconstructStatus want;
    };
    // Finds how many buckets the standard library picks for 13 entries. The two bucket cases work
    // only if InitData's own table gets the same number, and if integers hash to themselves and
    // are reduced modulo that number.
    std::unordered_map<uint64_t, uint16_t> probe;
    probe.reserve(13);
    const uint64_t buckets = probe.bucket_count();
    // INVALID stands for a message that is malformed in itself, FAILED for id clashes that an
    // honest sender can hit by chance. In the case with a second prefilled entry there are four
    // slots, 0 to 3, and a difference of 3 after index 0 lands on 0 + 3 + 1 = 4, one too far.
    const std::vector<Case> cases{
        {"null header", [](auto& c) { c.header.SetNull(); }, RECONSTRUCT_INVALID},
        {"nothing at all", [](auto& c) { c.short_ids.clear(); c.prefilled_txs.clear(); }, RECONSTRUCT_INVALID},
        {"too many", [](auto& c) { c.short_ids.resize(MAX_COMPACT_BLOCK_TXS); }, RECONSTRUCT_INVALID},
        {"empty prefilled tx", [&](auto& c) { c.prefilled_txs.push_back(PrefilledTransaction{0, empty}); }, RECONSTRUCT_INVALID},
        {"prefilled past the end", [&](auto& c) { c.prefilled_txs[0].index = 3; }, RECONSTRUCT_INVALID},
        {"prefilled at the last slot", [&](auto& c) { c.prefilled_txs[0].index = 2; }, RECONSTRUCT_OK},
        {"second prefilled past the end", [&](auto& c) { c.prefilled_txs.push_back(PrefilledTransaction{3, cb}); }, RECONSTRUCT_INVALID},
        {"equal short ids", [](auto& c) { c.short_ids[1] = c.short_ids[0]; }, RECONSTRUCT_FAILED},
        {"overfull bucket",
         [&](auto& c) {
             c.short_ids.clear();
             // Multiples of the bucket count all fall into bucket 0 but are distinct, so the
             // failure comes from the crowded bucket and not from equal ids.
             for (uint64_t i = 1; i <= 13; ++i) c.short_ids.push_back(i * buckets);
         },
         RECONSTRUCT_FAILED},
        {"twelve in a bucket",
         [&](auto& c) {
             c.short_ids.clear();
             for (uint64_t i = 1; i <= 12; ++i) c.short_ids.push_back(i * buckets);
             // The thirteenth id goes to another bucket. It keeps the table the same size as in
             // the case above, so the two differ only in 13 against 12 entries sharing a bucket.
             c.short_ids.push_back(1);
         },
         RECONSTRUCT_OK},
    };
    for (const Case& t : cases) {
        // Each case changes a copy, so one case's damage does not carry over to the next.
        CBlockHeaderAndShortTxIDs c = good;
        t.change(c);
        PartiallyDownloadedBlock partial(m_mempool.get());
        EXPECT_EQ(partial.InitData(c, {}), t.want) << t.name;
    }
}

TEST_F(CompactBlockTest, PrefilledOnlyBlocksNeedNoPool)
{
    const CBlock block = BlockOf(2);
    CBlockHeaderAndShortTxIDs cmpct(block, true);
    cmpct.short_ids.clear();
    cmpct.prefilled_txs.clear();
    // Differential 0, 0, 0: positions 0, 1, 2.
    for (size_t i = 0; i < 3; ++i) cmpct.prefilled_txs.push_back(PrefilledTransaction{0, block.vTransactions[i]});
    // A null pool is allowed here because there are no short ids left to look up.
    PartiallyDownloadedBlock partial(nullptr);
    // Goes through the wire form, so the differences of 0 are also checked to come back as
    // positions 0, 1 and 2.
    ASSERT_EQ(partial.InitData(Deser<CBlockHeaderAndShortTxIDs>(Ser(cmpct)), {}), RECONSTRUCT_OK);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(partial.IsTxAvailable(i));
    CBlock out;
    ASSERT_EQ(partial.FillBlock(out, {}), RECONSTRUCT_OK);
    EXPECT_EQ(out.GetHash(), block.GetHash());
    // The equal hash above says nothing about the transactions actually put into the block, so
    // these are compared separately.
    EXPECT_EQ(Wtxids(out), Wtxids(block));

    const CBlock lone = BlockOf(0);
    PartiallyDownloadedBlock one(nullptr);
    ASSERT_EQ(one.InitData(CBlockHeaderAndShortTxIDs(lone, true), {}), RECONSTRUCT_OK);
    // Reuses out, which still holds three transactions, so the count below also shows that
    // FillBlock replaces the old contents.
    ASSERT_EQ(one.FillBlock(out, {}), RECONSTRUCT_OK);
    EXPECT_EQ(out.vTransactions.size(), 1u);
}

TEST_F(CompactBlockTest, RebuildsFromThePoolAndTheRingAndFetchesTheRest)
{
    std::vector<CMutableTransaction> txs;
    const CBlock block = BlockOf(5, &txs);
    // Pool: 1 and 2; ring: 2 again and 3; stem pool: 4 (never read); 5 nowhere.
    AcceptOrFail(txs[0]);
    AcceptOrFail(txs[1]);
    // This transaction is known to the node but only in the stem pool, so it must count as
    // missing. Its slot 4 stays empty and it has to be supplied to FillBlock.
    AcceptOrFail(txs[3], m_stempool.get());
    const CTransactionRef t2 = block.vTransactions[2], t3 = block.vTransactions[3];
    // The first entry repeats a transaction that the pool also has, and the null entry stands for
    // an unused place in the ring that the scan must pass over.
    const std::vector<std::pair<uint256, CTransactionRef>> ring{
        {t2->GetWitnessHash(), t2}, {uint256::ONE, nullptr}, {t3->GetWitnessHash(), t3}};
    const auto cmpct = Deser<CBlockHeaderAndShortTxIDs>(Ser(CBlockHeaderAndShortTxIDs(block, true)));

    auto init = [&](PartiallyDownloadedBlock& p) {
        // A failing ASSERT inside this lambda leaves only the lambda, so the calling loop still
        // goes on to FillBlock.
        ASSERT_EQ(p.InitData(cmpct, ring), RECONSTRUCT_OK);
        EXPECT_EQ(p.PrefilledCount(), 1u);
        // The count includes hits from the ring: two transactions from the pool and one from the
        // ring make 3, and ExtraCount tells how many of them came from the ring.
        EXPECT_EQ(p.MempoolCount(), 3u);
        EXPECT_EQ(p.ExtraCount(), 1u);
        const std::vector<bool> want{true, true, true, true, false, false};
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(p.IsTxAvailable(i), want[i]) << i;
    };
    const CTransactionRef t4 = block.vTransactions[4], t5 = block.vTransactions[5];
    struct Case {
        const char* name;
        std::vector<CTransactionRef> missing;
        ReconstructStatus want;
    };
    // Slots 4 and 5 are open, so exactly two transactions are expected, in slot order. A wrong
    // number is INVALID. The right number with a wrong transaction is FAILED, because the block
    // then no longer matches its header.
    const std::vector<Case> cases{
        {"one too few", {t4}, RECONSTRUCT_INVALID},
        {"one too many", {t4, t5, t5}, RECONSTRUCT_INVALID},
        {"wrong transaction", {t4, t3}, RECONSTRUCT_FAILED},
        {"right ones", {t4, t5}, RECONSTRUCT_OK},
    };
    for (const Case& t : cases) {
        PartiallyDownloadedBlock partial(m_mempool.get());
        init(partial);
        CBlock out;
        EXPECT_EQ(partial.FillBlock(out, t.missing), t.want) << t.name;
        if (t.want == RECONSTRUCT_OK) { EXPECT_EQ(Wtxids(out), Wtxids(block)); }
    }
}

TEST_F(CompactBlockTest, RingEntryCollidingWithAPoolTransactionEmptiesTheSlot)
{
    std::vector<CMutableTransaction> txs;
    const CBlock block = BlockOf(2, &txs);
    AcceptOrFail(txs[0]);
    AcceptOrFail(txs[1]);
    // A different transaction under the first one's wtxid: its short id clashes.
    const std::vector<std::pair<uint256, CTransactionRef>> ring{
        {block.vTransactions[1]->GetWitnessHash(), block.vTransactions[2]}};
    const CBlockHeaderAndShortTxIDs cmpct(block, true);
    PartiallyDownloadedBlock partial(m_mempool.get());
    // The pool fills both slots first, so the ring is never consulted.
    ASSERT_EQ(partial.InitData(cmpct, ring), RECONSTRUCT_OK);
    // Both slots come from the pool, so the misleading ring entry has had no effect up to here.
    EXPECT_EQ(partial.MempoolCount(), 2u);

    // Slot 2 has to be filled from the pool below, so the second transaction must really be there.
    ASSERT_TRUE(m_mempool->exists(GenTxid::Txid(block.vTransactions[2]->GetHash())));
    CBlockHeaderAndShortTxIDs only_first = cmpct;
    only_first.short_ids.push_back(1); // a third slot nothing fills keeps the scan going
    PartiallyDownloadedBlock partial2(m_mempool.get());
    ASSERT_EQ(partial2.InitData(only_first, ring), RECONSTRUCT_OK);
    // The ring entry has the short id of slot 1 but carries a different transaction from the one
    // found in the pool. Neither can be trusted to be the right one, so the slot is emptied and
    // has to be requested.
    EXPECT_FALSE(partial2.IsTxAvailable(1));
    EXPECT_TRUE(partial2.IsTxAvailable(2));
    // The count falls from 2 back to 1 when the slot is emptied, and the clashing ring entry is
    // not counted as a hit.
    EXPECT_EQ(partial2.MempoolCount(), 1u);
    EXPECT_EQ(partial2.ExtraCount(), 0u);
}

TEST_F(CompactBlockTest, TwoPoolTransactionsUnderOneShortIdLeaveTheSlotEmpty)
{
    std::vector<CMutableTransaction> txs;
    const CBlock block = BlockOf(2, &txs);
    AcceptOrFail(txs[0]);
    AcceptOrFail(txs[1]);
    const CBlockHeaderAndShortTxIDs cmpct(block, true);
    {
        // A true 48-bit collision takes millions of transactions; listing the
        // second transaction's entry under the first one's wtxid as well gives
        // the scan the same view.
        LOCK(m_mempool->cs_pool);
        // A reference to the list that the scan reads, so changes made here are what InitData
        // sees. The lock is held until the list has been restored.
        auto& list = m_mempool->vWitnessHashes;
        const uint256 first = block.vTransactions[1]->GetWitnessHash();
        const auto second = m_mempool->mapTx.get<index_by_wtxid>().find(block.vTransactions[2]->GetWitnessHash());
        // Makes sure that the second transaction is in the pool under its own wtxid before its
        // entry is reused.
        ASSERT_NE(second, m_mempool->mapTx.get<index_by_wtxid>().end());
        // First the real pair, then the impostor, then the second one's own.
        std::vector<std::pair<uint256, CTxMemPool::EntryIter>> saved = list;
        const auto own_first = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == first; });
        ASSERT_NE(own_first, list.end());
        // The pool holds just the two accepted transactions, so the entry that is not the first
        // one must be the second.
        const auto own_second = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first != first; });
        // The order matters: the real entry fills slot 1, the impostor then clashes with it and
        // empties it, and the last entry fills slot 2. The braces copy the entries before the list
        // is overwritten, so reading through its own iterators is fine.
        list = {*own_first, {first, own_second->second}, *own_second};
        PartiallyDownloadedBlock partial(m_mempool.get());
        const ReconstructStatus status = partial.InitData(cmpct, {});
        // Restored before any ASSERT, since a failing one returns at once and would leave the pool
        // with the altered list.
        list = saved;
        ASSERT_EQ(status, RECONSTRUCT_OK);
        EXPECT_FALSE(partial.IsTxAvailable(1));
        EXPECT_TRUE(partial.IsTxAvailable(2));
        // The first match was counted and then taken back on the clash, which leaves only the
        // transaction in slot 2.
        EXPECT_EQ(partial.MempoolCount(), 1u);
    }
}

} // namespace
} // namespace test
