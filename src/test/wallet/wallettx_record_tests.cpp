// The stored form of a wallet transaction: the confirmation encoding both ways,
// the value-map entries, short values, and round trips through the Python codec.

#include <test/wallet/walletbatch_test_util.h>
#include <util/strencodings.h>
#include <wallet/transaction.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wallet;

namespace {

using WalletTxRecord = test::WalletFileTest;

// The txid leaves the witness out, so the output value differs as well (5000 against 6000). With
// equal values both transactions would share one txid, and so one database key, and the codec
// round trip could not end with two records.
CTransactionRef MakeTx(bool witness)
{
    CMutableTransaction mtx;
    mtx.nVersion = 2;
    mtx.vin.resize(1);
    mtx.vin[0].prevout.hash = uint256S(std::string(64, '3'));
    if (witness) mtx.vin[0].scriptWitness.stack = {{0xAA}};
    mtx.vout.resize(1);
    mtx.vout[0].nValue = witness ? 5000 : 6000;
    return MakeTransactionRef(mtx);
}

std::vector<unsigned char> Stored(const CWalletTx& wtx)
{
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss << wtx;
    return std::vector<unsigned char>(UCharCast(ss.data()), UCharCast(ss.data()) + ss.size());
}

// Starts from a record without a transaction and lets the stream fill it. Input that ends too
// early throws std::ios_base::failure through to the caller.
CWalletTx Load(const std::vector<unsigned char>& bytes)
{
    CDataStream ss(bytes, SER_STORAGE, CLIENT_VERSION);
    CWalletTx wtx(nullptr);
    ss >> wtx;
    return wtx;
}

/** The block hash and index fields of a stored value (after the transaction). */
std::pair<uint256, int32_t> ConfirmationFields(const CWalletTx& wtx, const std::vector<unsigned char>& value)
{
    // The record opens with the transaction, whose length varies, so it is serialized alone to
    // find where the next field begins. From there come 32 bytes of block hash, one zero byte
    // counting the empty merkle branch, then four bytes of index at offset 33. The value must hold
    // at least 37 bytes past the transaction.
    CDataStream tx_only(SER_STORAGE, CLIENT_VERSION);
    tx_only << wtx.tx;
    const size_t at = tx_only.size();
    uint256 hash(std::vector<unsigned char>(value.begin() + at, value.begin() + at + 32));
    int32_t index;
    std::memcpy(&index, value.data() + at + 33, 4); // after the empty merkle branch
    return {hash, index};
}

TEST_F(WalletTxRecord, ConfirmationEncodingBothWays)
{
    const uint256 block = uint256S(std::string(64, '9'));
    struct Case {
        const char* what;
        CWalletTx::Confirmation in;
        uint256 stored_hash;
        int32_t stored_index;
        CWalletTx::Status status;
        uint256 hash;
        int index;
    };
    // The status is rebuilt from the stored hash and index. One block hash reads as confirmed with
    // index 5 and as conflicted with -1; ABANDONED_BLOCK_HASH with -1 reads as abandoned. An index
    // of -1 means conflicted even under a null hash, while a null hash with index 7 stays
    // unconfirmed and its 7 comes back as 0.
    const std::vector<Case> cases{
        {"unconfirmed", {CWalletTx::UNCONFIRMED, 0, uint256(), 0}, uint256(), 0, CWalletTx::UNCONFIRMED, uint256(), 0},
        {"confirmed", {CWalletTx::CONFIRMED, 120, block, 5}, block, 5, CWalletTx::CONFIRMED, block, 5},
        {"conflicted", {CWalletTx::CONFLICTED, 7, block, 3}, block, -1, CWalletTx::CONFLICTED, block, 0},
        {"conflicted, null hash", {CWalletTx::CONFLICTED, 0, uint256(), 0}, uint256(), -1, CWalletTx::CONFLICTED, uint256(), 0},
        {"abandoned", {CWalletTx::ABANDONED, 0, block, 4}, CWalletTx::ABANDONED_BLOCK_HASH, -1, CWalletTx::ABANDONED, uint256(), 0},
        {"index without block", {CWalletTx::UNCONFIRMED, 0, uint256(), 7}, uint256(), 7, CWalletTx::UNCONFIRMED, uint256(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool witness : {false, true}) {
            CWalletTx wtx(MakeTx(witness));
            wtx.m_confirm = c.in;
            const auto value = Stored(wtx);
            const auto [hash, index] = ConfirmationFields(wtx, value);
            EXPECT_EQ(hash, c.stored_hash);
            EXPECT_EQ(index, c.stored_index);
            const CWalletTx back = Load(value);
            EXPECT_EQ(back.m_confirm.status, c.status);
            EXPECT_EQ(back.m_confirm.hashBlock, c.hash);
            EXPECT_EQ(back.m_confirm.nIndex, c.index);
            // The height is not stored: the confirmed row goes in with 120 and comes back with 0.
            EXPECT_EQ(back.m_confirm.block_height, 0);
            EXPECT_EQ(back.GetHash(), wtx.GetHash());
            EXPECT_EQ(back.tx->HasWitness(), witness);
        }
    }
    // HexStr prints bytes in stored order, so 01 is the first byte and 31 zero bytes follow.
    EXPECT_EQ(HexStr(CWalletTx::ABANDONED_BLOCK_HASH), "01" + std::string(62, '0'));
}

TEST_F(WalletTxRecord, ValueMapEntriesAndShortValues)
{
    CWalletTx wtx(MakeTx(false));
    wtx.mapValue["comment"] = "x";
    wtx.mapValue["spent"] = "1";
    wtx.order_pos = 0;
    const auto value = Stored(wtx);
    const std::string text(value.begin(), value.end());
    // The search strings are whole encoded entries: length byte, key, length byte, value. Eleven
    // characters give 0x0b and the empty value gives 0x00, 13 bytes in all. The size is passed
    // because the text would otherwise stop before the zero byte, and the literals are split so
    // that a hex escape does not swallow the "f" or "0" after it.
    EXPECT_NE(text.find(std::string("\x0b" "fromaccount\x00", 13)), std::string::npos);
    EXPECT_NE(text.find(std::string("\x01n\x01" "0", 4)), std::string::npos);
    EXPECT_EQ(text.find("timesmart"), std::string::npos);
    EXPECT_EQ(wtx.mapValue.count("fromaccount"), 0u); // writing changes nothing

    const CWalletTx back = Load(value);
    EXPECT_EQ(back.order_pos, 0);
    EXPECT_EQ(back.smart_time, 0u);
    // Neither "spent" nor the "n" and "fromaccount" entries reach the loaded map; the position
    // comes back in order_pos instead.
    EXPECT_EQ(back.mapValue, (mapValue_t{{"comment", "x"}}));

    // Position 0 is a real one and was written above; -1 stands for none, and the writer then
    // leaves "n" out.
    wtx.order_pos = -1;
    const auto unordered = Stored(wtx);
    EXPECT_EQ(std::string(unordered.begin(), unordered.end()).find(std::string("\x01n", 2)), std::string::npos);

    auto cut = value;
    cut.pop_back(); // the spent flag
    EXPECT_THROW(Load(cut), std::ios_base::failure);
}

/** A stored value whose value map holds entries, in this order and with
 *  repeated keys as a hand-made or damaged file may, which no writer produces. */
std::vector<unsigned char> StoredWithMapEntries(const CTransactionRef& tx, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The fields are written by hand in the reader's order, so a change of the record layout must
    // be repeated here. A null hash with index 0 reads as unconfirmed. The entries come as a
    // vector because a std::map would sort them and drop repeated keys.
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    const std::vector<uint256> none;
    ss << tx << uint256() << none << int32_t{0} << none;
    ss << entries; // a map's encoding: a count, then each key and value
    ss << std::vector<std::pair<std::string, std::string>>{} << uint32_t{0} << uint32_t{1234} << false << false;
    return std::vector<unsigned char>(UCharCast(ss.data()), UCharCast(ss.data()) + ss.size());
}

TEST_F(WalletTxRecord, StoredValueMapReadBack)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        int64_t order_pos;
        uint32_t smart_time;
        mapValue_t map;
    };
    // The first of repeated keys wins, so "n" of 5 and then 7 gives 5. A missing "n" leaves -1,
    // but one that does not parse gives 0. An ordinary entry with an empty value is kept.
    const std::vector<Case> cases{
        {"no entries", {}, -1, 0, {}},
        {"the first of two order positions", {{"n", "5"}, {"n", "7"}}, 5, 0, {}},
        {"the first of two smart times", {{"timesmart", "9"}, {"timesmart", "3"}}, -1, 9, {}},
        {"a number that is not one", {{"n", "abc"}, {"timesmart", "x1"}}, 0, 0, {}},
        {"obsolete entries dropped", {{"spent", "1"}, {"fromaccount", "acct"}, {"c", ""}}, -1, 0, {{"c", ""}}},
        {"unsorted, first of a key kept", {{"b", "2"}, {"a", "1"}, {"a", "3"}, {"n", "-2"}}, -2, 0, {{"a", "1"}, {"b", "2"}}},
    };
    const CTransactionRef tx = MakeTx(false);
    auto db = OpenWallet();
    auto batch = db->MakeBatch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto value = StoredWithMapEntries(tx, c.entries);
        // Through the file: written as raw bytes, read back as a record.
        CDataStream key(SER_STORAGE, CLIENT_VERSION), raw(SER_STORAGE, CLIENT_VERSION);
        key << std::make_pair(DBKeys::TX, tx->GetHash());
        raw.write(reinterpret_cast<const char*>(value.data()), value.size());
        // The rows share one txid and so one key, which is why each later write has to replace the
        // value before it.
        ASSERT_TRUE(batch->WriteKey(std::move(key), std::move(raw), /*overwrite=*/true));
        CWalletTx back(nullptr);
        ASSERT_TRUE(batch->Read(std::make_pair(DBKeys::TX, tx->GetHash()), back));
        EXPECT_EQ(back.order_pos, c.order_pos);
        EXPECT_EQ(back.smart_time, c.smart_time);
        EXPECT_EQ(back.mapValue, c.map);
        EXPECT_EQ(back.time_received, 1234u);
        EXPECT_EQ(back.GetHash(), tx->GetHash());
    }
}

TEST_F(WalletTxRecord, RoundTripsThroughThePythonCodec)
{
    const CTransactionRef with = MakeTx(true), without = MakeTx(false);
    // Python writes, C++ reads: a stored "n" of -3 and text that is no number.
    {
        // Opened and let go again, so that this block leaves no handle on the file when the codec
        // writes to it.
        auto db = OpenWallet();
        db.reset();
    }
    CDataStream txs(SER_STORAGE, CLIENT_VERSION);
    txs << without;
    // The txid is passed in stored byte order, as HexStr prints it, not in the reversed order of
    // GetHex. Status 2 has to come back as CONFLICTED.
    const std::string line = "[\"tx\", \"" + HexStr(without->GetHash()) + "\", {\"tx\": \"" + HexStr(MakeUCharSpan(txs)) +
                             "\", \"status\": 2, \"hash_block\": \"" + std::string(64, '9') +
                             "\", \"map_value\": {\"note\": \"n\"}, \"order_pos\": -3, \"smart_time\": 77, \"from_me\": true, \"time_received\": 1000}]";
    test::RunRecordCodec("--write '" + WalletFile().string() + "'", {line});
    {
        // This scope ends before the decode below, which releases the database and both batches
        // first.
        auto db = OpenWallet();
        auto batch = db->MakeBatch();
        CWalletTx back(nullptr);
        ASSERT_TRUE(batch->Read(std::make_pair(DBKeys::TX, without->GetHash()), back));
        EXPECT_EQ(back.order_pos, -3);
        EXPECT_EQ(back.smart_time, 77u);
        EXPECT_TRUE(back.from_me);
        EXPECT_EQ(back.time_received, 1000u);
        EXPECT_EQ(back.m_confirm.status, CWalletTx::CONFLICTED);
        EXPECT_EQ(back.mapValue, (mapValue_t{{"note", "n"}}));

        // C++ writes, Python reads.
        CWalletTx wtx(with);
        wtx.m_confirm = {CWalletTx::ABANDONED, 0, uint256(), 0};
        wtx.order_pos = 4;
        wtx.vOrderForm = {{"k", "v"}};
        WalletBatch wb(*db);
        ASSERT_TRUE(wb.WriteTx(wtx));
    }
    const auto decoded = test::RunRecordCodec("--decode '" + WalletFile().string() + "'");
    ASSERT_EQ(decoded.size(), 2u);
    bool found = false;
    for (const auto& d : decoded) {
        // The lines are matched by txid, so their order does not matter. The check of found at the
        // end keeps the test from passing when no line matched.
        if (d.find(HexStr(with->GetHash())) == std::string::npos) continue;
        found = true;
        EXPECT_NE(d.find("\"status\": 3"), std::string::npos) << d;
        EXPECT_NE(d.find("\"order_pos\": 4"), std::string::npos) << d;
        EXPECT_NE(d.find("\"order_form\": [[\"k\", \"v\"]]"), std::string::npos) << d;
        // The position is stored as an "n" entry of the map, yet the codec reports it as order_pos
        // and leaves map_value empty.
        EXPECT_NE(d.find("\"map_value\": {}"), std::string::npos) << d;
    }
    EXPECT_TRUE(found);
}

} // namespace
