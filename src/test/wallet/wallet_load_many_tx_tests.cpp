// Loading files of many transaction records (enough for the decoding to be shared
// by several threads): every record is in the wallet as written, with its order
// and spend entries, and the records a hostile or old file adds (a txid that is
// not its transaction's, a second record of one txid, a second spender of one
// outpoint) are handled as one record after another. Txids come from the record
// codec's own double SHA-256.

#include <test/lib/scoped_arg.h>
#include <test/wallet/fee_chain_stub.h>
#include <test/wallet/wallet_load_setup.h>

#include <util/strencodings.h>
#include <util/system.h>

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace wallet;

namespace {

constexpr int COUNT = 1500;
/** Their positions start after those of the base file's own transactions. */
constexpr int FIRST_POS = 10;

/** v little-endian, as 16 hex digits. */
std::string Int64Hex(int64_t v)
{
    std::string out;
    for (int b = 0; b < 8; ++b) out += strprintf("%02x", static_cast<unsigned>((static_cast<uint64_t>(v) >> (8 * b)) & 0xff));
    return out;
}

/** A one-input, one-output transaction spending output 0 of a txid made of i, its
 *  input script script_sig (hex, with its length byte) and value 1000 + value. */
std::string RawTx(int i, const std::string& script_sig = "00", int value = -1)
{
    return "0200000001" + strprintf("%064x", 0x4000000 + i) + "00000000" + script_sig + "ffffffff01" +
           Int64Hex(1000 + (value < 0 ? i : value)) + "0151" + "00000000";
}

uint256 PrevoutOf(int i) { return uint256(ParseHex(strprintf("%064x", 0x4000000 + i))); }

/** The txids (in key byte order) of raw transactions, by the record codec. */
std::vector<std::string> KeysOf(const std::vector<std::string>& raws)
{
    std::vector<std::string> keys;
    for (const std::string& display : test::RunRecordCodec("--txids", raws)) keys.push_back(HexStr(uint256S(display)));
    EXPECT_EQ(keys.size(), raws.size());
    return keys;
}

std::string TxLine(const std::string& key_hex, const std::string& raw, int order_pos, const std::string& comment)
{
    return "[\"tx\", \"" + key_hex + "\", {\"tx\": \"" + raw + "\", \"status\": 0, \"order_pos\": " + std::to_string(order_pos) +
           ", \"time_received\": " + std::to_string(1700000000 + order_pos) + ", \"map_value\": {\"comment\": \"" + comment +
           "\"}}]";
}

/** A "tx" record put in under a raw key (the codec keys a record by its txid). */
void PutTxUnderKey(test::WalletLoadTest& t, const std::string& key_hex, const std::string& line)
{
    t.PutRaw("027478" + key_hex, test::WalletLoadTest::Encode(line).second);
}

class WalletLoadManyTx : public test::WalletLoadTest
{
public:
    std::vector<std::string> m_raws;
    std::vector<std::string> m_keys;
    size_t m_base{0};

    /** A descriptor file with COUNT transactions, i at position i, each spending
     *  its own outpoint. */
    void MakeManyTxFile()
    {
        MakeFile("descriptor");
        m_base = std::stoul(Count(OfType("tx")));
        if (m_raws.empty()) {
            for (int i = 0; i < COUNT; ++i) m_raws.push_back(RawTx(i));
            m_keys = KeysOf(m_raws);
        }
        std::vector<std::string> lines;
        for (int i = 0; i < COUNT; ++i) lines.push_back(TxLine(m_keys[i], m_raws[i], FIRST_POS + i, "c" + std::to_string(i)));
        Put(lines);
    }
    uint256 Txid(int i) const { return uint256(ParseHex(m_keys.at(i))); }

    /** Record i of the file is in the wallet with its position and comment (or
     *  the one given), one order entry pointing at it, and spends its outpoint. */
    void ExpectRecord(int i, const std::string& comment = "")
    {
        CWallet& w = *m_wallet;
        AssertLockHeld(w.m_wallet_lock);
        const auto it = w.mapWallet.find(Txid(i));
        ASSERT_NE(it, w.mapWallet.end()) << i;
        const CWalletTx& wtx = it->second;
        EXPECT_EQ(wtx.GetHash(), Txid(i));
        EXPECT_EQ(wtx.order_pos, FIRST_POS + i);
        EXPECT_EQ(wtx.time_received, 1700000000U + FIRST_POS + i);
        EXPECT_EQ(wtx.mapValue, (mapValue_t{{"comment", comment.empty() ? "c" + std::to_string(i) : comment}})) << i;
        ASSERT_TRUE(wtx.m_order_entry.has_value()) << i;
        EXPECT_EQ((*wtx.m_order_entry)->second, &wtx);
        EXPECT_TRUE(w.IsSpent(PrevoutOf(i), 0)) << i;
    }

    /** The spenders of outpoint (PrevoutOf(i), 0) in index order. */
    std::vector<uint256> Spenders(int i) const
    {
        std::vector<uint256> out;
        const auto range = m_wallet->m_tx_spends.equal_range(COutPoint(PrevoutOf(i), 0));
        for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
        return out;
    }
};

} // namespace

// A file of many transactions and what a damaged or crafted one adds to it: the
// load result, then every record as written (or as the case says), the order
// index by position and exactly one spend entry per spent outpoint.
TEST_F(WalletLoadManyTx, EveryRecordAsWrittenAndEachOddRecordAsItsOwn)
{
    // The refused "tx" record soft-sets -rescan: kept to this test.
    const test::ScopedArg rescan("-rescan", "");
    const std::string extra_raw = RawTx(COUNT + 7);
    const std::string malleated_raw = RawTx(100, "0151");
    const std::vector<std::string> extra_keys = KeysOf({extra_raw, malleated_raw});
    struct Case {
        const char* name;
        std::function<void(WalletLoadManyTx&)> add;
        DBLoadResult result;
        std::function<void(WalletLoadManyTx&)> check;
    };
    const std::vector<Case> cases{
        {"only the transactions", [](WalletLoadManyTx&) {}, DBLoadResult::LOADED, {}},
        {"a record whose key is not its transaction's txid",
         [&](WalletLoadManyTx& t) { PutTxUnderKey(t, std::string(64, 'a'), TxLine(extra_keys[0], extra_raw, COUNT, "x")); },
         DBLoadResult::NONCRITICAL_ERROR,
         [&](WalletLoadManyTx& t) {
             EXPECT_EQ(t.m_wallet->mapWallet.count(uint256(ParseHex(std::string(64, 'a')))), 0U);
             EXPECT_TRUE(gArgs.GetBoolArg("-rescan", false));
         }},
        {"a second record of one txid, read later, replaces its content",
         [](WalletLoadManyTx& t) { PutTxUnderKey(t, t.m_keys[40] + "00", TxLine(t.m_keys[40], t.m_raws[40], FIRST_POS + 40, "again")); },
         DBLoadResult::LOADED, [](WalletLoadManyTx& t) { t.ExpectRecord(40, "again"); }},
        {"a second record of one txid holding another transaction leaves the first as read",
         [&](WalletLoadManyTx& t) { PutTxUnderKey(t, t.m_keys[41] + "00", TxLine(extra_keys[0], extra_raw, FIRST_POS + 41, "other")); },
         DBLoadResult::NONCRITICAL_ERROR,
         [&](WalletLoadManyTx& t) {
             EXPECT_EQ(t.m_wallet->mapWallet.at(t.Txid(41)).tx->vout.at(0).nValue, 1041);
             EXPECT_EQ(t.m_wallet->mapWallet.count(uint256(ParseHex(extra_keys[0]))), 0U);
         }},
        {"a second spender of one outpoint shares the earlier position's metadata",
         [&](WalletLoadManyTx& t) { t.Put({TxLine(extra_keys[1], malleated_raw, FIRST_POS + COUNT + 3, "late")}); },
         DBLoadResult::LOADED,
         [&](WalletLoadManyTx& t) {
             EXPECT_EQ(t.Spenders(100), (std::vector<uint256>{t.Txid(100), uint256(ParseHex(extra_keys[1]))}));
             const CWalletTx& late = t.m_wallet->mapWallet.at(uint256(ParseHex(extra_keys[1])));
             EXPECT_EQ(late.mapValue, (mapValue_t{{"comment", "c100"}}));
             EXPECT_EQ(late.order_pos, FIRST_POS + COUNT + 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        fs::remove_all(WalletDir());
        MakeManyTxFile();
        c.add(*this);
        ASSERT_EQ(Load(), c.result) << LogText();
        CWallet& w = *m_wallet;
        LOCK(w.m_wallet_lock);
        for (int i = 0; i < COUNT; ++i) {
            if (i == 40 && std::string(c.name).find("replaces") != std::string::npos) continue;
            ExpectRecord(i);
        }
        const size_t extra = std::string(c.name).find("spender") != std::string::npos ? 1 : 0;
        EXPECT_EQ(w.mapWallet.size(), m_base + COUNT + extra);
        EXPECT_EQ(w.m_ordered_txs.size(), m_base + COUNT + extra);
        int64_t last = -1;
        for (const auto& [pos, wtx] : w.m_ordered_txs) {
            EXPECT_EQ(pos, wtx->order_pos);
            EXPECT_LT(last, pos);
            last = pos;
        }
        for (int i = 0; i < COUNT; ++i) {
            if (i == 100 && extra) continue;
            const std::vector<uint256> spenders = Spenders(i);
            // A second record of one txid enters its spend again, as each record does.
            if (i == 40 && !spenders.empty()) {
                EXPECT_EQ(spenders, std::vector<uint256>(spenders.size(), Txid(i)));
            } else {
                EXPECT_EQ(spenders, std::vector<uint256>{Txid(i)}) << i;
            }
        }
        if (c.check) c.check(*this);
    }
}

// Each confirmed record takes its block's standing in the chain at load: a block
// of the active chain gives its height, one off it or unknown leaves the record
// unconfirmed. Records of one block come in runs, as a block's are written, and
// the runs alternate, so an answer can only serve the record of its own block.
TEST_F(WalletLoadManyTx, EachConfirmedRecordTakesItsBlocksStandingInTheChain)
{
    struct Chain : test::FeeChainStub {
        const uint256 active{uint256(ParseHex(std::string(64, 'a')))};
        const uint256 stale{uint256(ParseHex(std::string(64, 'b')))};
        int asked{0};
        bool findBlock(const uint256& hash, const interfaces::FoundBlock& block) override
        {
            ++asked;
            if (hash != active && hash != stale) return false;
            if (block.m_height) *block.m_height = hash == active ? 7 : 6;
            if (block.m_in_active_chain) *block.m_in_active_chain = hash == active;
            return true;
        }
    } chain;
    const std::string blocks[] = {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')};
    const auto block_of = [&](int i) { return blocks[(i / 7) % 3]; };
    MakeFile("descriptor");
    for (int i = 0; i < COUNT; ++i) m_raws.push_back(RawTx(i));
    m_keys = KeysOf(m_raws);
    std::vector<std::string> lines;
    for (int i = 0; i < COUNT; ++i) {
        lines.push_back("[\"tx\", \"" + m_keys[i] + "\", {\"tx\": \"" + m_raws[i] + "\", \"status\": 1, \"hash_block\": \"" +
                        block_of(i) + "\", \"index\": 0, \"order_pos\": " + std::to_string(FIRST_POS + i) +
                        ", \"time_received\": " + std::to_string(1700000000 + FIRST_POS + i) + "}]");
    }
    Put(lines);

    m_wallet = std::make_unique<CWallet>(&chain, "w", OpenWallet());
    bilingual_str error;
    ASSERT_EQ(m_wallet->LoadWallet(error), DBLoadResult::LOADED) << LogText();
    {
        LOCK(m_wallet->m_wallet_lock);
        for (int i = 0; i < COUNT; ++i) {
            const CWalletTx& wtx = m_wallet->mapWallet.at(Txid(i));
            if (block_of(i) == blocks[0]) {
                EXPECT_TRUE(wtx.isConfirmed()) << i;
                EXPECT_EQ(wtx.m_confirm.hashBlock, chain.active) << i;
                EXPECT_EQ(wtx.m_confirm.block_height, 7) << i;
            } else {
                EXPECT_TRUE(wtx.isUnconfirmed()) << i;
                EXPECT_TRUE(wtx.m_confirm.hashBlock.IsNull()) << i;
            }
        }
    }
    // One question per run of a block, not one per record.
    EXPECT_LT(chain.asked, COUNT / 2);
    // Before the chain it was made over goes, and once its lock is let go.
    m_wallet.reset();
}

#ifdef __linux__
// The decoding threads follow the processors the loading thread may run on: on
// one there are none and the walk's thread decodes every record, on two one
// helper shares them, unpinned up to the machine. Each way every record is in
// the wallet as written.
TEST_F(WalletLoadManyTx, EveryRecordAsWrittenHoweverFewProcessorsTheLoadMayUse)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    /** The first count processors of the thread's own set; all of them for none. */
    const auto first = [&](std::optional<int> count) {
        cpu_set_t set;
        CPU_ZERO(&set);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &all) || (count && taken == *count)) continue;
            CPU_SET(cpu, &set);
            ++taken;
        }
        return set;
    };
    MakeManyTxFile();
    for (const std::optional<int> count : {std::optional<int>{1}, std::optional<int>{2}, std::optional<int>{}}) {
        SCOPED_TRACE(count ? std::to_string(*count) + " processors" : std::string("unpinned"));
        Close();
        const cpu_set_t set = first(count);
        ASSERT_EQ(sched_setaffinity(0, sizeof(set), &set), 0);
        const DBLoadResult result = Load();
        ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
        ASSERT_EQ(result, DBLoadResult::LOADED) << LogText();
        CWallet& w = *m_wallet;
        LOCK(w.m_wallet_lock);
        for (int i = 0; i < COUNT; ++i) ExpectRecord(i);
        EXPECT_EQ(w.mapWallet.size(), m_base + COUNT);
        EXPECT_EQ(w.m_ordered_txs.size(), m_base + COUNT);
    }
}
#endif
