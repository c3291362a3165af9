// getaddressinfo on real regtest wallets: the answer's keys in their fixed order
// for every kind of address, and the values that tell the kinds apart.

#include <test/wallet/rpc_address_setup.h>

#include <base58.h>
#include <bech32.h>
#include <key.h>
#include <script/standard.h>
#include <util/strencodings.h>

namespace test {
namespace {

using namespace wallet;
using KeyList = std::vector<std::string>;

// Asks getaddressinfo about addresses of many kinds and checks first the exact list of keys, then
// values that differ between kinds. The first test creates a descriptor wallet and a legacy
// wallet, collects addresses in a table, and passes them through Info, which wraps the address as
// a one-element JSON parameter array. Later checks read the same table by index, so they depend on
// its row order. The second test calls RunOn directly, because it compares an error code and
// message instead of an answer. A wallet has to be created before a call names it.
class WalletRpcAddressInfo : public WalletRpcAddressTest
{
protected:
    UniValue Info(const std::string& address, const std::string& wallet = "w")
    {
        return OkOn("getaddressinfo", "[" + Quoted(address) + "]", wallet);
    }
};

// Key lists are compared as ordered vectors, so a key that moves fails just as a missing or extra
// one does.
TEST_F(WalletRpcAddressInfo, KeysStandInTheirFixedOrderForEveryKind)
{
    NewWallet("w", Kind::DESCRIPTOR);
    NewWallet("legacy", Kind::LEGACY);
    CKey k1, k2, k3;
    k1.MakeNewKey(true);
    k2.MakeNewKey(true);
    k3.MakeNewKey(true);
    // The wallet receives just the public halves of these three keys, which is why the later check
    // expects ismine to be false although the label "vault" is stored.
    const std::string multisig =
        OkOn("addmultisigaddress",
             "[2, [" + Quoted(HexStr(k1.GetPubKey())) + ", " + Quoted(HexStr(k2.GetPubKey())) + ", " +
                 Quoted(HexStr(k3.GetPubKey())) + "], \"vault\", \"legacy\"]",
             "legacy")["address"]
            .get_str();

    // Only the first length bytes of program count, so the fill has to cover the same number as
    // length: five bytes of 9 read back as "0909090909".
    WitnessUnknown v16;
    v16.version = 16;
    v16.length = 5;
    std::fill(v16.program, v16.program + 5, 9);

    const KeyList head{"address", "scriptPubKey", "ismine", "solvable"};
    // Puts the four shared keys in front of a row's own; plus appends the HD keys after them.
    // Since hd ends in "labels", rows built with it must not list that key themselves.
    auto with = [&](KeyList tail) {
        KeyList keys = head;
        keys.insert(keys.end(), tail.begin(), tail.end());
        return keys;
    };
    const KeyList hd{"timestamp", "hdkeypath", "hdseedid", "hdmasterfingerprint", "labels"};
    auto plus = [](KeyList a, const KeyList& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Row {
        const char* what;
        std::string wallet;
        std::string address;
        KeyList keys;
    };
    // Rows are addressed by position further down (0 to 3, 5, 6 and 7), so insert new kinds at the
    // end or adjust those indexes. The braced list is evaluated from top to bottom, which also
    // fixes the order in which the wallets hand out addresses.
    const std::vector<Row> rows{
        {"foreign P2WPKH", "w", EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 7)))),
         with({"iswatchonly", "isscript", "iswitness", "witness_version", "witness_program", "ischange", "labels"})},
        {"own P2WPKH", "w", OkOn("getnewaddress", R"(["a", "bech32"])").get_str(),
         with(plus({"desc", "parent_desc", "iswatchonly", "isscript", "iswitness", "witness_version", "witness_program",
                    "pubkey", "ischange"},
                   hd))},
        {"own P2PKH of a legacy wallet", "legacy", OkOn("getnewaddress", R"(["a", "legacy"])", "legacy").get_str(),
         with(plus({"desc", "iswatchonly", "isscript", "iswitness", "pubkey", "iscompressed", "ischange"}, hd))},
        {"own P2SH-P2WPKH", "w", OkOn("getnewaddress", R"(["a", "p2sh-segwit"])").get_str(),
         with(plus({"desc", "parent_desc", "iswatchonly", "isscript", "iswitness", "script", "hex", "pubkey",
                    "embedded", "ischange"},
                   hd))},
        {"P2SH 2-of-3", "legacy", multisig,
         with({"desc", "iswatchonly", "isscript", "iswitness", "script", "hex", "sigsrequired", "pubkeys", "ischange",
               "labels"})},
        {"witness unknown", "w", EncodeDestination(v16),
         with({"iswatchonly", "iswitness", "witness_version", "witness_program", "ischange", "labels"})},
        {"own ML-DSA", "w", OkOn("getnewaddress", R"(["pq", "mldsa"])").get_str(),
         with({"iswatchonly", "isscript", "iswitness", "witness_version", "witness_program", "ischange", "timestamp",
               "labels"})},
        {"own SLH-DSA of a legacy wallet", "legacy", OkOn("getnewaddress", R"(["pq", "slhdsa"])", "legacy").get_str(),
         with({"iswatchonly", "isscript", "iswitness", "witness_version", "witness_program", "ischange", "timestamp",
               "labels"})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.what) + " " + r.address);
        const UniValue info = Info(r.address, r.wallet);
        EXPECT_EQ(Keys(info), r.keys) << info.write();
    }

    // Values that set the kinds apart.
    const UniValue foreign = Info(rows[0].address);
    EXPECT_FALSE(foreign["ismine"].get_bool());
    EXPECT_FALSE(foreign["solvable"].get_bool());
    EXPECT_FALSE(foreign["ischange"].get_bool());

    const UniValue wpkh = Info(rows[1].address);
    EXPECT_TRUE(wpkh["solvable"].get_bool());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(wpkh["desc"].get_str().rfind("wpkh([", 0), 0u);
    EXPECT_NE(wpkh["desc"].get_str().find('#'), std::string::npos);
    EXPECT_EQ(wpkh["parent_desc"].get_str().rfind("wpkh(", 0), 0u);
    EXPECT_EQ(wpkh["witness_version"].get_int(), 0);
    // The final 0 holds because row 1 draws the first bech32 address from "w"; an earlier bech32
    // request on that wallet would shift the index.
    EXPECT_EQ(wpkh["hdkeypath"].get_str(), "m/84'/1'/0'/0/0");
    EXPECT_EQ(wpkh["hdseedid"].get_str().size(), 40u);
    EXPECT_EQ(wpkh["hdmasterfingerprint"].get_str().size(), 8u);
    // "wpkh([" takes up characters 0 to 5, so the eight hex digits of the key origin's fingerprint
    // start at offset 6.
    EXPECT_EQ(wpkh["desc"].get_str().substr(6, 8), wpkh["hdmasterfingerprint"].get_str());
    EXPECT_EQ(wpkh["labels"].write(), R"(["a"])");

    const UniValue p2pkh = Info(rows[2].address, "legacy");
    EXPECT_TRUE(p2pkh["iscompressed"].get_bool());
    // A compressed public key has 33 bytes, hence 66 hex digits.
    EXPECT_EQ(p2pkh["pubkey"].get_str().size(), 66u);

    const UniValue nested = Info(rows[3].address);
    EXPECT_EQ(nested["script"].get_str(), "witness_v0_keyhash");
    // The redeem script is a version opcode, a push opcode and a 20-byte key hash: 22 bytes, or 44
    // hex digits.
    EXPECT_EQ(nested["hex"].get_str().size(), 44u);
    // Refers into nested, which must outlive it.
    const UniValue& embedded = nested["embedded"];
    // The embedded answer lacks ismine and solvable, and puts address and scriptPubKey last
    // instead of first.
    EXPECT_EQ(Keys(embedded), (KeyList{"isscript", "iswitness", "witness_version", "witness_program", "pubkey",
                                       "address", "scriptPubKey"}));
    EXPECT_EQ(embedded["pubkey"].get_str(), nested["pubkey"].get_str());
    // The inner witness output script is itself the redeem script of the outer P2SH address, so
    // both hex strings must agree.
    EXPECT_EQ(embedded["scriptPubKey"].get_str(), nested["hex"].get_str());
    EXPECT_EQ(Decode({embedded["address"].get_str()})[0][3], nested["hex"].get_str());

    const UniValue ms = Info(multisig, "legacy");
    EXPECT_EQ(ms["script"].get_str(), "multisig");
    EXPECT_EQ(ms["sigsrequired"].get_int(), 2);
    EXPECT_EQ(ms["pubkeys"].write(), "[\"" + HexStr(k1.GetPubKey()) + "\",\"" + HexStr(k2.GetPubKey()) + "\",\"" +
                                         HexStr(k3.GetPubKey()) + "\"]");
    EXPECT_FALSE(ms["ismine"].get_bool());
    EXPECT_EQ(ms["labels"].write(), R"(["vault"])");

    const UniValue unknown = Info(rows[5].address);
    EXPECT_EQ(unknown["witness_version"].get_int(), 16);
    EXPECT_EQ(unknown["witness_program"].get_str(), "0909090909");

    // Rows 6 and 7 are the ML-DSA and SLH-DSA addresses, told apart by witness versions 2 and 3.
    // Both belong to their wallet yet are not solvable, and their 64 hex digits stand for a
    // 32-byte program.
    for (const int i : {6, 7}) {
        const UniValue pq = Info(rows[i].address, rows[i].wallet);
        EXPECT_TRUE(pq["ismine"].get_bool());
        EXPECT_FALSE(pq["solvable"].get_bool());
        EXPECT_FALSE(pq["isscript"].get_bool());
        EXPECT_EQ(pq["witness_version"].get_int(), i == 6 ? 2 : 3);
        EXPECT_EQ(pq["witness_program"].get_str(), Decode({rows[i].address})[0][2]);
        EXPECT_EQ(pq["witness_program"].get_str().size(), 64u);
        EXPECT_GT(pq["timestamp"].get_int64(), 0);
        EXPECT_EQ(pq["labels"].write(), R"(["pq"])");
    }
}

// Inputs are built so that each fails at a different point of decoding, which the expected message
// identifies.
TEST_F(WalletRpcAddressInfo, RefusesWhatDoesNotDecodeWithTheDecodersText)
{
    NewWallet("w", Kind::DESCRIPTOR);
    // Five-bit groups of version 0 and a 20-byte program.
    std::vector<uint8_t> v0{0};
    // 32 groups of five bits make 160 bits, exactly 20 bytes, so no padding bits remain and the
    // program length cannot be the cause of the refusal.
    for (int i = 0; i < 32; ++i) v0.push_back(i % 32);
    // One zero version byte followed by a 20-byte zero hash; the encoder adds a valid checksum,
    // leaving the prefix as the reason for refusal.
    const std::vector<unsigned char> main_pkh(21, 0);
    struct Row {
        std::string address;
        const char* message;
    };
    // The first row pairs the right checksum kind with a foreign prefix, the second the accepted
    // prefix with the checksum kind meant for later witness versions.
    const Row rows[] = {
        {bech32::Encode(bech32::Encoding::BECH32, "zln", v0), "Invalid prefix for Bech32 address"},
        {bech32::Encode(bech32::Encoding::BECH32M, "zlnrt", v0), "Version 0 witness address must use Bech32 checksum"},
        {EncodeBase58Check(main_pkh), "Invalid prefix for Base58-encoded address"},
        {"", "Invalid address format"},
    };
    for (const Row& r : rows) {
        const RpcOutcome out = RunOn("getaddressinfo", "[" + Quoted(r.address) + "]");
        EXPECT_EQ(out.code, -5) << r.address;
        EXPECT_EQ(out.message, r.message) << r.address;
    }
    // The 3 is unquoted, so it arrives as a JSON number and fails on its type, with a different
    // code from text that does not decode.
    const RpcOutcome not_text = RunOn("getaddressinfo", "[3]");
    EXPECT_EQ(not_text.code, -1);
    EXPECT_EQ(not_text.message, "JSON value is not a string as expected");
}

} // namespace
} // namespace test
