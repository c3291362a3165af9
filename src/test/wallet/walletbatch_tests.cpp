// The record layer: every writer's bytes against the Python codec, the replace
// flags, the checksums, the bookkeeping rule and the atomic multi-record writes.

#include <extkey.h>
#include <hash.h>
#include <outputtype.h>
#include <primitives/block.h>
#include <test/wallet/walletbatch_test_util.h>
#include <util/strencodings.h>
#include <wallet/crypter.h>
#include <wallet/transaction.h>
#include <wallet/walletdb.h>
#include <wallet/walletdb/txn.h>

#include <gtest/gtest.h>

#include <crypto/common.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

using namespace wallet;

namespace {

using WalletBatchTest = test::WalletFileTest;

// A compressed key: the header byte 02 and 64 digits for 32 bytes, 33 bytes together. It is kept
// as hex so that the same text serves the key and the codec's JSON.
const std::string PUB_HEX = "02" + std::string(64, '1');
CPubKey Pub() { return CPubKey(ParseHex(PUB_HEX)); }
const uint256 DESC_ID = uint256S(std::string(64, 'a'));
// The bytes in the order stored. uint256S reads its digits in reverse byte order, which makes no
// difference for an id of one repeated digit, but a transaction hash would come out reversed if
// printed with GetHex.
std::string Raw(const uint256& h) { return HexStr(h); }
SecureBytes Priv() { return SecureBytes(214, 0xDD); }

CExtPubKey XPub(unsigned char fill)
{
    CExtPubKey x;
    x.nDepth = 3;
    x.nChild = 0x80000001;
    x.vchFingerprint[0] = fill;
    x.chaincode = uint256S(std::string(64, 'c'));
    x.pubkey = Pub();
    return x;
}
// The expected value comes from Encode itself, so the rows that use it check the record around the
// extended key and not the encoding of the key.
std::string XPubHex(unsigned char fill)
{
    unsigned char code[ZLP32_EXTKEY_SIZE];
    XPub(fill).Encode(code);
    return HexStr(Span<const unsigned char>(code, sizeof(code)));
}

// Gives values to the optional fields too, the seed id and the key origin, so that a writer that
// dropped one would show. META_JSON below states the same values and must change with it: path
// element 0x80000000 appears there as 2147483648 and the 20 bytes of 0xBB as 40 times b.
CKeyMetadata Meta(int64_t time)
{
    CKeyMetadata m(time);
    m.hdKeypath = "m/0'/1'";
    m.hd_seed_id = CKeyID(uint160(std::vector<unsigned char>(20, 0xBB)));
    m.key_origin.fingerprint[0] = 9;
    m.key_origin.path = {0x80000000, 1};
    m.has_key_origin = true;
    return m;
}
const std::string META_JSON = R"({"version": 12, "create_time": %d, "hdkeypath": "m/0'/1'", "seed_id": ")" + std::string(40, 'b') +
                              R"(", "fingerprint": "09000000", "path": [2147483648, 1], "has_key_origin": true})";
std::string MetaJson(int64_t time)
{
    std::string s = META_JSON;
    s.replace(s.find("%d"), 2, std::to_string(time));
    return s;
}
// Double SHA-256 over the bytes that the hex stands for. For a plain key record that is the public
// key followed by the private key, for an encrypted one just the secret.
std::string Checksum(const std::string& hex) { return HexStr(Hash(ParseHex(hex))); }

CMutableTransaction SampleTx(bool witness)
{
    CMutableTransaction mtx;
    mtx.nVersion = 2;
    mtx.vin.resize(1);
    mtx.vin[0].prevout.hash = uint256S(std::string(64, '3'));
    mtx.vin[0].prevout.n = 1;
    if (witness) mtx.vin[0].scriptWitness.stack = {{0xAA}, {0xBB}};
    mtx.vout.resize(1);
    mtx.vout[0].nValue = 1000;
    mtx.vout[0].scriptPubKey = CScript() << OP_1;
    return mtx;
}
// No flag against witness data is set on the stream, so the hex includes the witness stack, though
// the transaction's hash does not cover it.
std::string TxHex(const CTransaction& tx)
{
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss << tx;
    return HexStr(MakeUCharSpan(ss));
}

// One call of a writer and the records it must leave. json holds one line for each record, so a
// writer that stores a key and its metadata has two lines.
struct Row {
    std::string what;
    std::function<bool(WalletBatch&)> write;
    std::string json; // what the codec encodes to the same bytes
};

// All rows go into one file within one transaction, so the rows must not touch each other's
// records. A key's metadata is not overwritten when it exists, and writing an encrypted key erases
// the plain one; that is why the key, ckey and cpqkey rows use public keys and ids of their own.
// Each captured value is copied, since the functions run after this one has returned.
std::vector<Row> GoldenRows()
{
    const std::string desc_key_fields = "[\"" + Raw(DESC_ID) + "\", \"" + PUB_HEX + "\"]";
    const std::string priv_hex = std::string(428, 'd');
    // Starts with 12 and goes on with 1s, so it is not the same in both byte orders, and uint256
    // is built from the bytes as they stand: a writer that reversed them would fail the row.
    const std::string pq_id = std::string(64, '1') .replace(0, 2, "12");
    const uint256 pq = uint256(ParseHex(pq_id));
    const CTransactionRef tx = MakeTransactionRef(SampleTx(true));
    const std::vector<unsigned char> crypted(48, 0x55);
    // Method and iterations are left at their defaults, which the mkey row expects to be 0 and
    // 25000.
    CMasterKey mk;
    mk.vchEncryptedKey = std::vector<unsigned char>(48, 0xEE);
    mk.vchSalt = ParseHex("0102030405060708");
    CScript script = CScript() << OP_1 << OP_EQUAL;
    CHDChain hd;
    hd.nExternalChainCounter = 7;
    hd.nInternalChainCounter = 3;
    hd.seed_id = CKeyID(uint160(std::vector<unsigned char>(20, 0xAA)));
    PQHDChain pqhd{1, 2, CKeyID(uint160(std::vector<unsigned char>(20, 0xFF)))};
    CKeyPool pool(Pub(), true);
    pool.nTime = 1600000000;

    return {
        {"name", [](WalletBatch& b) { return b.WriteName("zlnrt1qname", "label"); }, R"(["name", "zlnrt1qname", "label"])"},
        {"purpose", [](WalletBatch& b) { return b.WritePurpose("zlnrt1qname", "receive"); }, R"(["purpose", "zlnrt1qname", "receive"])"},
        {"tx", [tx](WalletBatch& b) {
             CWalletTx wtx(tx);
             wtx.mapValue["comment"] = "hi";
             wtx.vOrderForm = {{"a", "b"}};
             wtx.time_received_is_tx_time = 1;
             wtx.time_received = 1700000001;
             wtx.from_me = true;
             wtx.order_pos = 9;
             wtx.smart_time = 1700000002;
             // The height, 100, has no place in the expected JSON: a transaction record keeps the
             // status, the block's hash and the position, 5, but not the height.
             wtx.m_confirm = {CWalletTx::CONFIRMED, 100, uint256S(std::string(64, '7')), 5};
             return b.WriteTx(wtx);
         },
         "[\"tx\", \"" + Raw(tx->GetHash()) + "\", {\"tx\": \"" + TxHex(*tx) + "\", \"status\": 1, \"hash_block\": \"" +
             Raw(uint256S(std::string(64, '7'))) + "\", \"index\": 5, \"map_value\": {\"comment\": \"hi\"}, \"order_form\": [[\"a\", \"b\"]], "
             "\"time_received_is_tx_time\": 1, \"time_received\": 1700000001, \"from_me\": true, \"order_pos\": 9, \"smart_time\": 1700000002}]"},
        {"keymeta", [](WalletBatch& b) { return b.WriteKeyMetadata(Meta(5), Pub(), false); }, "[\"keymeta\", \"" + PUB_HEX + "\", " + MetaJson(5) + "]"},
        {"pqkeymeta", [pq](WalletBatch& b) { return b.WritePQKeyMetadata(Meta(6), pq, false); }, "[\"pqkeymeta\", \"" + pq_id + "\", " + MetaJson(6) + "]"},
        {"pqkey", [pq](WalletBatch& b) { return b.WritePQKey(pq, OutputType::SLHDSA, std::vector<unsigned char>(32, 0x34), std::vector<unsigned char>(64, 0x56)); },
         "[\"pqkey\", \"" + pq_id + "\", {\"type\": 5, \"pubkey\": \"" + std::string(64, '3').replace(0, 64, HexStr(std::vector<unsigned char>(32, 0x34))) +
             "\", \"secret\": \"" + HexStr(std::vector<unsigned char>(64, 0x56)) + "\"}]"},
        {"mkey", [mk](WalletBatch& b) { return b.WriteMasterKey(1, mk); },
         "[\"mkey\", 1, {\"encrypted_key\": \"" + std::string(96, 'e') + "\", \"salt\": \"0102030405060708\", \"method\": 0, \"iterations\": 25000, \"other\": \"\"}]"},
        {"cscript", [script](WalletBatch& b) { return b.WriteCScript(uint160(std::vector<unsigned char>(20, 0x99)), script); },
         "[\"cscript\", \"" + std::string(40, '9') + "\", \"5187\"]"},
        {"orderposnext", [](WalletBatch& b) { return b.WriteOrderPosNext(12); }, R"(["orderposnext", null, 12])"},
        {"pool", [pool](WalletBatch& b) { return b.WritePool(3, pool); },
         "[\"pool\", 3, {\"time\": 1600000000, \"pubkey\": \"" + PUB_HEX + "\", \"internal\": true, \"pre_split\": false}]"},
        {"minversion", [](WalletBatch& b) { return b.WriteMinVersion(169900); }, R"(["minversion", null, 169900])"},
        {"activeexternalspk", [](WalletBatch& b) { return b.WriteActiveScriptPubKeyMan(2, DESC_ID, false); }, "[\"activeexternalspk\", 2, \"" + Raw(DESC_ID) + "\"]"},
        {"activeinternalspk", [](WalletBatch& b) { return b.WriteActiveScriptPubKeyMan(5, DESC_ID, true); }, "[\"activeinternalspk\", 5, \"" + Raw(DESC_ID) + "\"]"},
        {"walletdescriptorkey", [](WalletBatch& b) { return b.WriteDescriptorKey(DESC_ID, Pub(), Priv()); },
         "[\"walletdescriptorkey\", " + desc_key_fields + ", {\"privkey\": \"" + priv_hex + "\", \"checksum\": \"" + Checksum(PUB_HEX + priv_hex) + "\"}]"},
        {"walletdescriptorcache parent", [](WalletBatch& b) { return b.WriteDescriptorParentCache(XPub(1), DESC_ID, 0); },
         "[\"walletdescriptorcache\", [\"" + Raw(DESC_ID) + "\", 0], \"" + XPubHex(1) + "\"]"},
        {"walletdescriptorcache derived", [](WalletBatch& b) { return b.WriteDescriptorDerivedCache(XPub(2), DESC_ID, 0, 17); },
         "[\"walletdescriptorcache\", [\"" + Raw(DESC_ID) + "\", 0, 17], \"" + XPubHex(2) + "\"]"},
        {"walletdescriptorlhcache", [](WalletBatch& b) { return b.WriteDescriptorLastHardenedCache(XPub(3), DESC_ID, 1); },
         "[\"walletdescriptorlhcache\", [\"" + Raw(DESC_ID) + "\", 1], \"" + XPubHex(3) + "\"]"},
        {"hdchain", [hd](WalletBatch& b) { return b.WriteHDChain(hd); },
         "[\"hdchain\", null, {\"version\": 2, \"external\": 7, \"seed_id\": \"" + std::string(40, 'a') + "\", \"internal\": 3}]"},
        {"pqhdchain", [pqhd](WalletBatch& b) { return b.WritePQHDChain(pqhd); },
         "[\"pqhdchain\", null, {\"mldsa_index\": 1, \"slhdsa_index\": 2, \"seed_id\": \"" + std::string(40, 'f') + "\"}]"},
        {"flags", [](WalletBatch& b) { return b.WriteWalletFlags(0x200000004); }, R"(["flags", null, 8589934596])"},
        {"destdata", [](WalletBatch& b) { return b.WriteDestData("zlnrt1qaddr", "rr0", "value"); }, R"(["destdata", ["zlnrt1qaddr", "rr0"], "value"])"},
        {"key (with keymeta)", [](WalletBatch& b) { return b.WriteKey(CPubKey(ParseHex("03" + std::string(64, '2'))), Priv(), Meta(7)); },
         "[\"key\", \"03" + std::string(64, '2') + "\", {\"privkey\": \"" + priv_hex + "\", \"checksum\": \"" + Checksum("03" + std::string(64, '2') + priv_hex) + "\"}]\n"
         "[\"keymeta\", \"03" + std::string(64, '2') + "\", " + MetaJson(7) + "]"},
        {"ckey (with keymeta)", [crypted](WalletBatch& b) { return b.WriteCryptedKey(CPubKey(ParseHex("03" + std::string(64, '4'))), crypted, Meta(8)); },
         "[\"ckey\", \"03" + std::string(64, '4') + "\", {\"secret\": \"" + HexStr(crypted) + "\", \"checksum\": \"" + Checksum(HexStr(crypted)) + "\"}]\n"
         "[\"keymeta\", \"03" + std::string(64, '4') + "\", " + MetaJson(8) + "]"},
        {"cpqkey", [](WalletBatch& b) { return b.WriteCryptedPQKey(uint256S(std::string(64, '6')), OutputType::MLDSA, std::vector<unsigned char>(40, 0x77), std::vector<unsigned char>(48, 0x88)); },
         "[\"cpqkey\", \"" + Raw(uint256S(std::string(64, '6'))) + "\", {\"type\": 4, \"pubkey\": \"" + HexStr(std::vector<unsigned char>(40, 0x77)) + "\", \"secret\": \"" + HexStr(std::vector<unsigned char>(48, 0x88)) + "\"}]"},
        {"walletdescriptorckey", [](WalletBatch& b) { return b.WriteCryptedDescriptorKey(uint256S(std::string(64, 'b')), Pub(), std::vector<unsigned char>(48, 0xBF)); },
         "[\"walletdescriptorckey\", [\"" + Raw(uint256S(std::string(64, 'b'))) + "\", \"" + PUB_HEX + "\"], \"" + HexStr(std::vector<unsigned char>(48, 0xBF)) + "\"]"},
        {"watchonly", [script](WalletBatch& b) { return b.WriteWatchOnly(script, Meta(9)); },
         "[\"watchmeta\", \"5187\", " + MetaJson(9) + "]\n[\"watchs\", \"5187\", 49]"},
        {"bestblock", [](WalletBatch& b) { return b.WriteBestBlock(CBlockLocator({uint256S(std::string(64, '1')), uint256S(std::string(64, '2'))})); },
         "[\"bestblock\", null, []]\n[\"bestblock_nomerkle\", null, [\"" + Raw(uint256S(std::string(64, '1'))) + "\", \"" + Raw(uint256S(std::string(64, '2'))) + "\"]]"},
    };
}

TEST_F(WalletBatchTest, EveryWriterStoresTheCodecsBytes)
{
    const auto rows = GoldenRows();
    std::vector<std::string> json;
    {
        auto db = OpenWallet();
        ASSERT_TRUE(db);
        WalletBatch batch(*db);
        ASSERT_TRUE(batch.TxnBegin());
        for (const auto& row : rows) {
            EXPECT_TRUE(row.write(batch)) << row.what;
            std::istringstream ss(row.json);
            for (std::string line; std::getline(ss, line);) json.push_back(line);
        }
        ASSERT_TRUE(batch.TxnCommit());
    }
    auto expected = test::RunRecordCodec("--encode", json);
    // The codec answers in the order of the rows and Dump in the order of the keys. Sorting the
    // lines is enough, as both are hex of the same case with the key in front.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Dump(), expected);

    // The codec reads every record back to the fields written.
    const auto decoded = test::RunRecordCodec("--decode '" + WalletFile().string() + "'");
    EXPECT_EQ(decoded.size(), json.size());
}

TEST_F(WalletBatchTest, FixedByteFacts)
{
    {
        auto db = OpenWallet();
        WalletBatch batch(*db);
        ASSERT_TRUE(batch.WriteBestBlock(CBlockLocator({uint256S(std::string(64, '1'))})));
        ASSERT_TRUE(batch.WriteWatchOnly(CScript() << OP_1, CKeyMetadata()));
        ASSERT_TRUE(batch.WritePQHDChain(PQHDChain{}));
        ASSERT_TRUE(batch.WriteDescriptorParentCache(XPub(1), DESC_ID, 0));
        ASSERT_TRUE(batch.WriteDescriptorDerivedCache(XPub(1), DESC_ID, 0, 0));
        CBlockLocator back;
        // The record bestblock is written with an empty locator and the hashes go into
        // bestblock_nomerkle, so the block must have been read from the second.
        ASSERT_TRUE(batch.ReadBestBlock(back));
        EXPECT_EQ(back.vHave, std::vector<uint256>{uint256S(std::string(64, '1'))});
    }
    auto q = [&](const std::string& sql) { return Sqlite3(WalletFile(), sql); };
    EXPECT_EQ(q("SELECT hex(value) FROM main WHERE key = X'0962657374626c6f636b'"), "2D01000000\n");
    EXPECT_EQ(q("SELECT hex(value) FROM main WHERE substr(key, 1, 7) = X'06776174636873'"), "31\n");
    // 09 is the length of the name pqhdchain, stored in front of it. Of the 28 bytes the seed id
    // takes 20 and the two indexes 4 each, so the record has no version field, unlike hdchain.
    EXPECT_EQ(q("SELECT length(value) FROM main WHERE hex(key) = '09' || hex('pqhdchain')"), "28\n");
    // Both cache records start with the type, the descriptor id and one index; the derived one has
    // a second index of 4 bytes behind it. The comparison starts at byte 2 to leave out the length
    // byte, and 21 is the length of the name.
    EXPECT_EQ(q("SELECT max(length(key)) - min(length(key)) FROM main WHERE substr(key, 2, 21) = CAST('walletdescriptorcache' AS BLOB)"), "4\n");

    // A pool entry that ends after its key reads with both flags false; one that is
    // cut inside the key does not read.
    {
        auto db = OpenWallet();
        auto raw = db->MakeBatch();
        CDataStream value(SER_STORAGE, CLIENT_VERSION);
        // With 4 bytes, 8 bytes and a key of 33 bytes behind its length byte, the value is 46
        // bytes long. Cutting one byte for entry 2 takes the last byte of the key.
        value << int32_t{301} << int64_t{5} << Pub();
        ASSERT_TRUE(raw->Write(std::make_pair(DBKeys::POOL, int64_t{1}), MakeUCharSpan(value)));
        value.resize(value.size() - 1);
        ASSERT_TRUE(raw->Write(std::make_pair(DBKeys::POOL, int64_t{2}), MakeUCharSpan(value)));
        raw.reset();
        WalletBatch batch(*db);
        CKeyPool pool(Pub(), true);
        // Both flags start as true, so that finding them false shows that ReadPool set them.
        pool.m_pre_split = true;
        ASSERT_TRUE(batch.ReadPool(1, pool));
        EXPECT_EQ(pool.nTime, 5);
        EXPECT_FALSE(pool.fInternal);
        EXPECT_FALSE(pool.m_pre_split);
        EXPECT_FALSE(batch.ReadPool(2, pool));
        // Entry 3 was not written; a missing record and a damaged one both read as false.
        EXPECT_FALSE(batch.ReadPool(3, pool));
    }
}

// Writes each record twice with different values. A writer that does not replace must return false
// the second time and leave the first value; one that replaces must return true and change the
// bytes.
TEST_F(WalletBatchTest, ReplaceFlags)
{
    auto db = OpenWallet();
    WalletBatch batch(*db);
    const uint256 id = uint256S(std::string(64, '5'));
    const CPubKey other(ParseHex("03" + std::string(64, '9')));
    struct Case {
        std::string what;
        std::function<bool(int)> write; // the argument varies the value
        bool replaces;
        std::function<std::string()> read;
    };
    // Returns a function that looks the record up anew at each call, past the batch under test,
    // and gives its bytes as hex. The key is captured by value, because the argument is gone by
    // the time the function runs; it is generic since the key types differ.
    auto read_raw = [&](auto key) {
        return [&db, key] {
            auto b = db->MakeBatch();
            CDataStream ss(SER_STORAGE, CLIENT_VERSION);
            ss << key;
            CDataStream value(SER_STORAGE, CLIENT_VERSION);
            if (!b->ReadKey(std::move(ss), value)) return std::string("absent");
            return HexStr(MakeUCharSpan(value));
        };
    };
    const std::vector<Case> cases{
        {"cscript", [&](int v) { return batch.WriteCScript(uint160(), CScript() << v); }, false, read_raw(std::make_pair(DBKeys::CSCRIPT, uint160()))},
        {"pqkey", [&](int v) { return batch.WritePQKey(id, OutputType::MLDSA, {1}, std::vector<unsigned char>(1, v)); }, false, read_raw(std::make_pair(DBKeys::PQKEY, id))},
        {"cpqkey", [&](int v) { return batch.WriteCryptedPQKey(id, OutputType::MLDSA, {1}, std::vector<unsigned char>(1, v)); }, false, read_raw(std::make_pair(DBKeys::CRYPTED_PQKEY, id))},
        {"walletdescriptorkey", [&](int v) { return batch.WriteDescriptorKey(id, Pub(), SecureBytes(1, v)); }, false, read_raw(std::make_pair(DBKeys::WALLETDESCRIPTORKEY, std::make_pair(id, Pub())))},
        {"walletdescriptorckey", [&](int v) { return batch.WriteCryptedDescriptorKey(id, other, std::vector<unsigned char>(1, v)); }, false, read_raw(std::make_pair(DBKeys::WALLETDESCRIPTORCKEY, std::make_pair(id, other)))},
        {"keymeta not overwriting", [&](int v) { return batch.WriteKeyMetadata(CKeyMetadata(v), Pub(), false); }, false, read_raw(std::make_pair(DBKeys::KEYMETA, Pub()))},
        {"pqkeymeta overwriting", [&](int v) { return batch.WritePQKeyMetadata(CKeyMetadata(v), id, true); }, true, read_raw(std::make_pair(DBKeys::PQKEYMETA, id))},
        {"name", [&](int v) { return batch.WriteName("a", std::to_string(v)); }, true, read_raw(std::make_pair(DBKeys::NAME, std::string("a")))},
        {"mkey", [&](int v) { CMasterKey m; m.nDeriveIterations = v; return batch.WriteMasterKey(2, m); }, true, read_raw(std::make_pair(DBKeys::MASTER_KEY, 2u))},
        {"pool", [&](int v) { CKeyPool p(Pub(), false); p.nTime = v; return batch.WritePool(1, p); }, true, read_raw(std::make_pair(DBKeys::POOL, int64_t{1}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.write(1));
        const std::string first = c.read();
        EXPECT_EQ(c.write(2), c.replaces);
        const std::string after = c.read();
        if (c.replaces) {
            EXPECT_NE(after, first);
        } else {
            EXPECT_EQ(after, first);
        }
    }
}

TEST_F(WalletBatchTest, KeyWritersAndTheirEdgeCases)
{
    auto db = OpenWallet();
    WalletBatch batch(*db);
    const CPubKey pub = Pub();
    auto has = [&](const std::string& type) { return db->MakeBatch()->Exists(std::make_pair(type, pub)); };

    // A key whose metadata exists: nothing is written.
    ASSERT_TRUE(batch.WriteKeyMetadata(CKeyMetadata(1), pub, false));
    // WriteKey stores the metadata without overwriting, so an existing keymeta record makes the
    // whole call fail, and the key is not left behind alone.
    EXPECT_FALSE(batch.WriteKey(pub, Priv(), CKeyMetadata(2)));
    EXPECT_FALSE(has(DBKeys::KEY));

    // Encrypting erases the plain key; a second encryption keeps the stored secret
    // and gives the record that secret's checksum.
    ASSERT_TRUE(db->MakeBatch()->Erase(std::make_pair(DBKeys::KEYMETA, pub)));
    ASSERT_TRUE(batch.WriteKey(pub, Priv(), CKeyMetadata(3)));
    const std::vector<unsigned char> first(48, 0x01), second(48, 0x02);
    // Unlike WriteKey this one overwrites the metadata, so it passes although the keymeta record
    // of the plain key exists.
    ASSERT_TRUE(batch.WriteCryptedKey(pub, first, CKeyMetadata(4)));
    EXPECT_FALSE(has(DBKeys::KEY));
    ASSERT_TRUE(batch.WriteKey(pub, Priv(), CKeyMetadata(5)) == false); // keymeta exists
    ASSERT_TRUE(batch.WriteCryptedKey(pub, second, CKeyMetadata(6)));
    std::pair<std::vector<unsigned char>, uint256> stored;
    ASSERT_TRUE(db->MakeBatch()->Read(std::make_pair(DBKeys::CRYPTED_KEY, pub), stored));
    EXPECT_EQ(stored.first, first);
    // The checksum belongs to the secret in the file, so it is that of first. The metadata is the
    // last call's, with time 6.
    EXPECT_EQ(stored.second, Hash(first));
    CKeyMetadata meta;
    ASSERT_TRUE(db->MakeBatch()->Read(std::make_pair(DBKeys::KEYMETA, pub), meta));
    EXPECT_EQ(meta.nCreateTime, 6);

    // The plain post-quantum key goes when its encrypted form is written.
    const uint256 id = uint256S(std::string(64, '8'));
    ASSERT_TRUE(batch.WritePQKey(id, OutputType::MLDSA, {1}, {2}));
    ASSERT_TRUE(batch.WriteCryptedPQKey(id, OutputType::MLDSA, {1}, {3}));
    EXPECT_FALSE(db->MakeBatch()->Exists(std::make_pair(DBKeys::PQKEY, id)));
}

TEST_F(WalletBatchTest, EveryThousandthUpdateFlushesOnce)
{
    auto inner = OpenWallet();
    test::FaultyDatabase db(*inner);
    WalletBatch a(db), b(db);
    ASSERT_TRUE(a.TxnBegin());
    // The count belongs to the database and not to the batch: 499 updates through a and 499
    // through b make 998, and the metadata 999. The five refused writes leave it there, the erase
    // makes it 1000 and flushes, and the next write, number 1001, does not. Overwriting
    // orderposnext again and again counts each time.
    for (int i = 0; i < 499; ++i) ASSERT_TRUE(a.WriteOrderPosNext(i));
    for (int i = 0; i < 499; ++i) ASSERT_TRUE(b.WriteName("n" + std::to_string(i), "l"));
    ASSERT_TRUE(b.WriteKeyMetadata(CKeyMetadata(), Pub(), false));
    // Failed writes neither count nor flush.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(b.WriteKeyMetadata(CKeyMetadata(), Pub(), false));
    EXPECT_EQ(db.m_update_counter, 999u);
    EXPECT_EQ(db.flushes, 0);
    ASSERT_TRUE(b.EraseName("n0"));
    EXPECT_EQ(db.m_update_counter, 1000u);
    EXPECT_EQ(db.flushes, 1);
    ASSERT_TRUE(a.WriteOrderPosNext(1));
    EXPECT_EQ(db.flushes, 1);
    ASSERT_TRUE(a.TxnCommit());
}

// A transaction record is written only when its bytes change: rewriting what the
// file holds (a block connected again after a crash confirms the record the file
// kept) would cost each such block a commit and its syncs. Every writer of
// transaction records goes through WriteTx, so each row checks the one path:
// what the operation's transaction wrote, and that the file holds the record after.
TEST_F(WalletBatchTest, ATransactionRecordIsWrittenOnlyWhenItsBytesChange)
{
    auto db = OpenWallet();
    ASSERT_TRUE(db);
    const CTransactionRef tx = MakeTransactionRef(SampleTx(true));
    const uint256 block = uint256S(std::string(64, '7'));
    CWalletTx stored(tx);
    stored.order_pos = 3;
    stored.time_received = 1700000001;
    stored.m_confirm = {CWalletTx::CONFIRMED, 100, block, 2};
    const auto key = std::make_pair(DBKeys::TX, tx->GetHash());
    struct Case {
        const char* name;
        std::function<void(CWalletTx&)> change;
        bool written;
    };
    // Each row changes one thing in a copy of stored. The height is the change that must not cause
    // a write, since the record's bytes do not include it.
    const std::vector<Case> cases{
        {"as the file holds it", [](CWalletTx&) {}, false},
        {"its block's height, which the file does not hold", [](CWalletTx& w) { w.m_confirm.block_height = 101; }, false},
        {"unconfirmed", [](CWalletTx& w) { w.m_confirm = CWalletTx::Confirmation{}; }, true},
        {"in another block", [](CWalletTx& w) { w.m_confirm.hashBlock = uint256S(std::string(64, '8')); }, true},
        {"at another position of its block", [](CWalletTx& w) { w.m_confirm.nIndex = 3; }, true},
        {"conflicted", [](CWalletTx& w) { w.m_confirm.status = CWalletTx::CONFLICTED; }, true},
        {"abandoned", [](CWalletTx& w) { w.m_confirm = {CWalletTx::ABANDONED, 0, uint256{}, 0}; }, true},
        {"with a comment", [](CWalletTx& w) { w.mapValue["comment"] = "hi"; }, true},
        {"at another order position", [](CWalletTx& w) { w.order_pos = 4; }, true},
        {"received at another time", [](CWalletTx& w) { w.time_received = 1700000002; }, true},
    };
    for (const bool in_file : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (in_file ? "" : ", not in the file"));
            // Sets the starting state anew, since the case before may have changed the record.
            // This comes before the transaction opens, so that txn.Wrote() sees the write under
            // test alone.
            ASSERT_TRUE(in_file ? WalletBatch(*db).WriteTx(stored) : db->MakeBatch()->Erase(key));
            CWalletTx wtx = stored;
            c.change(wtx);
            WalletTxn txn(*db);
            ASSERT_TRUE(WalletBatch(*db).WriteTx(wtx));
            EXPECT_EQ(txn.Wrote(), c.written || !in_file);
            ASSERT_TRUE(txn.Commit());
            // Holds goes by the stored bytes: with the height at 101 it must be true although
            // nothing was written.
            EXPECT_TRUE(db->MakeBatch()->Holds(key, wtx));
        }
    }
    // A file that refuses writes (after a failed commit) refuses the record it holds too.
    ASSERT_TRUE(WalletBatch(*db).WriteTx(stored));
    db->RefuseWrites();
    EXPECT_FALSE(WalletBatch(*db).WriteTx(stored));
    db->AllowWrites();
    EXPECT_TRUE(WalletBatch(*db).WriteTx(stored));
}

// Lets one storage operation fail in the middle of each multi-record write and expects the file
// unchanged. The first block stores the plain keys and the watch-only script that the erasing
// cases act on.
TEST_F(WalletBatchTest, MultiRecordWritesAreAllOrNothing)
{
    {
        auto db = OpenWallet();
        WalletBatch batch(*db);
        ASSERT_TRUE(batch.WriteKey(Pub(), Priv(), CKeyMetadata(1)));
        ASSERT_TRUE(batch.WritePQKey(DESC_ID, OutputType::MLDSA, {1}, {2}));
        ASSERT_TRUE(batch.WriteDescriptorKey(DESC_ID, Pub(), Priv()));
        ASSERT_TRUE(batch.WriteWatchOnly(CScript() << OP_1, CKeyMetadata(1)));
    }
    const auto before = Dump();
    // WriteKey needs a key without metadata: for Pub() the call would be refused because of the
    // existing record, and the failure of the second write would not be tested.
    const CPubKey fresh(ParseHex("03" + std::string(64, '7')));
    DescriptorCache cache;
    cache.CacheParentExtPubKey(0, XPub(1));
    cache.CacheDerivedExtPubKey(0, 1, XPub(2));

    struct Case {
        std::string what;
        bool fail_erase;
        int fail_write;
        std::function<bool(WalletBatch&)> op;
    };
    const std::vector<Case> cases{
        {"WriteKey, second write", false, 2, [&](WalletBatch& b) { return b.WriteKey(fresh, Priv(), CKeyMetadata(2)); }},
        {"WriteCryptedKey, erase", true, 0, [&](WalletBatch& b) { return b.WriteCryptedKey(Pub(), std::vector<unsigned char>(48, 1), CKeyMetadata(2)); }},
        {"WriteCryptedKey, second write", false, 2, [&](WalletBatch& b) { return b.WriteCryptedKey(Pub(), std::vector<unsigned char>(48, 1), CKeyMetadata(2)); }},
        {"WriteCryptedPQKey, erase", true, 0, [&](WalletBatch& b) { return b.WriteCryptedPQKey(DESC_ID, OutputType::MLDSA, {1}, {3}); }},
        {"WriteCryptedDescriptorKey, erase", true, 0, [&](WalletBatch& b) { return b.WriteCryptedDescriptorKey(DESC_ID, Pub(), {4}); }},
        {"WriteWatchOnly, second write", false, 2, [&](WalletBatch& b) { return b.WriteWatchOnly(CScript() << OP_0, CKeyMetadata(2)); }},
        {"EraseWatchOnly, erase", true, 0, [&](WalletBatch& b) { return b.EraseWatchOnly(CScript() << OP_1); }},
        {"WriteDescriptorCacheItems, second write", false, 2, [&](WalletBatch& b) { return b.WriteDescriptorCacheItems(DESC_ID, cache); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The order of these matters: the batch is destroyed first, then the wrapper, then the
            // real database, which closes the file for Dump. A new wrapper for each case starts
            // its count of writes at 0.
            auto inner = OpenWallet();
            test::FaultyDatabase db(*inner);
            db.fail_erase = c.fail_erase;
            db.fail_write = c.fail_write;
            WalletBatch batch(db);
            EXPECT_FALSE(c.op(batch));
        }
        EXPECT_EQ(Dump(), before);
    }

    // Inside a transaction the caller opened, the writes are the caller's.
    {
        auto db = OpenWallet();
        // Two batches of one database share its transaction. The inner write succeeds but must not
        // commit on its own, so the abort through outer takes back the key, its metadata and the
        // erase.
        WalletBatch outer(*db), inner(*db);
        ASSERT_TRUE(outer.TxnBegin());
        ASSERT_TRUE(inner.WriteCryptedKey(Pub(), std::vector<unsigned char>(48, 1), CKeyMetadata(2)));
        ASSERT_TRUE(outer.TxnAbort());
    }
    EXPECT_EQ(Dump(), before);
}

} // namespace

namespace {

// A writer killed at any moment leaves no plain key without its metadata and no key
// both plain and encrypted: each multi-record write commits whole or not at all.
TEST_F(WalletBatchTest, KilledWriterLeavesWholeKeys)
{
    ASSERT_TRUE(OpenWallet()); // the file exists before the first writer starts
    std::mt19937 rng(20);
    for (int round = 0; round < 20; ++round) {
        // The writer says when its first key is stored, so that a slow machine
        // still kills it while it writes, never before.
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        // The parent has no database open here, since the one above was closed at once: an SQLite
        // connection must not be carried across a fork.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            auto db = OpenWallet();
            // _exit ends the child without running the destructors copied from the parent or going
            // on with the parent's tests.
            if (!db) ::_exit(1);
            WalletBatch batch(*db);
            // Without an end: the child stops by the signal or, on an error, with _exit, and the
            // parent tells the two apart by WIFSIGNALED.
            for (uint32_t i = 0;; ++i) {
                std::vector<unsigned char> bytes(33, 0);
                bytes[0] = 0x02;
                // The round and i make each key new; a key from an earlier round would find its
                // metadata and be refused. Round 3 and i 1 give 02, 03 00 00 00, 01 00 00 00 and
                // 24 zero bytes.
                WriteLE32(bytes.data() + 1, round);
                WriteLE32(bytes.data() + 5, i);
                const CPubKey pub(bytes);
                batch.WriteKey(pub, Priv(), CKeyMetadata(i));
                batch.WriteCryptedKey(pub, std::vector<unsigned char>(48, 0x5C), CKeyMetadata(i));
                if (i == 0 && ::write(started[1], "s", 1) != 1) ::_exit(1);
            }
        }
        ::close(started[1]);
        char byte;
        // The parent has closed its own writing end, so if the child dies before its byte, the
        // read returns 0 and does not wait forever.
        const bool wrote = ::read(started[0], &byte, 1) == 1;
        ::close(started[0]);
        // A delay of 0 to 69 ms lands the kill at different points of the writing; the fixed seed
        // repeats the same delays.
        if (wrote) std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 70));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure the child is gone, and its locks on the file with it, before sqlite3
        // reads the file.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(wrote && WIFSIGNALED(status)) << "the writer stopped by itself";

        SCOPED_TRACE("round " + std::to_string(round));
        const std::string key_prefix = "036B6579";
        // Counts the plain keys without metadata. What follows the 4 bytes of key_prefix is the
        // serialised public key; with the type of the metadata record put in front it is the key
        // to look for. The query below does the same for the encrypted record.
        EXPECT_EQ(Sqlite3(WalletFile(), "SELECT count(*) FROM main k WHERE hex(substr(k.key, 1, 4)) = '" + key_prefix +
                                            "' AND NOT EXISTS (SELECT 1 FROM main m WHERE hex(m.key) = '076B65796D657461' || hex(substr(k.key, 5)))"),
                  "0\n");
        EXPECT_EQ(Sqlite3(WalletFile(), "SELECT count(*) FROM main k WHERE hex(substr(k.key, 1, 4)) = '" + key_prefix +
                                            "' AND EXISTS (SELECT 1 FROM main c WHERE hex(c.key) = '04636B6579' || hex(substr(k.key, 5)))"),
                  "0\n");
    }
    // Both counts would be 0 in an empty file too; this shows that encrypted keys were stored.
    EXPECT_NE(Sqlite3(WalletFile(), "SELECT count(*) FROM main WHERE hex(substr(key, 1, 5)) = '04636B6579'"), "0\n");
}

} // namespace

namespace {

// The codec's own round trip of every record type and its byte facts.
TEST(WalletRecordCodec, SelfTestPasses)
{
    const auto lines = test::RunRecordCodec("--selftest");
    ASSERT_FALSE(lines.empty());
    // The space before the 0 keeps a summary such as 10 failed from passing.
    EXPECT_NE(lines.back().find(" 0 failed"), std::string::npos) << lines.back();
}

} // namespace
