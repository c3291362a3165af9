// addmultisigaddress on a legacy wallet file written by the record codec: its
// key, size and type rules as one table, every script rebuilt by the independent
// descriptor model and every address decoded by the address model.

#include <test/wallet/rpc_address_setup.h>
#include <test/wallet/walletbatch_test_util.h>

#include <key.h>
#include <util/strencodings.h>

namespace test {
namespace {

using namespace wallet;

// Checks addmultisigaddress by running a table of calls against one loaded legacy wallet and
// comparing each answer with the expected code and message. A refusal must leave the script and
// address book counts as they were. A success is checked at once against the wallet's own state,
// while its descriptor, address and redeemScript are collected. After the last row the models are
// asked about the collected texts in one batch, so the three lists must stay in step. A second
// test covers a descriptor wallet.
class WalletRpcMultisig : public WalletRpcAddressTest
{
protected:
    void SetUp() override
    {
        WalletRpcAddressTest::SetUp();
        fs::create_directories(WalletDir("file"));
        // The directory has to exist before the codec writes wallet.dat into it, and the file has
        // to be there before LoadWallet opens it.
        RunRecordCodec("--make legacy '" + (WalletDir("file") / "wallet.dat").string() + "'");
        m_wallet = LoadWallet("file");
        // 21 keys is one more than the limit of 20, so the same list serves the small rows and the
        // "too many keys" rows. The keys are made outside the wallet, which sees only their public
        // halves as hex.
        for (int i = 0; i < 21; ++i) {
            CKey key;
            key.MakeNewKey(/*compressed=*/true);
            m_keys.push_back(HexStr(key.GetPubKey()));
        }
        CKey uncompressed;
        uncompressed.MakeNewKey(/*compressed=*/false);
        m_uncompressed = HexStr(uncompressed.GetPubKey());
    }
    void TearDown() override
    {
        // Drops this fixture's reference to the wallet before the base class takes down what it
        // set up.
        m_wallet.reset();
        WalletRpcAddressTest::TearDown();
    }
    /** A JSON array of the first n test keys, with replacements at the front. */
    std::string KeyArray(size_t n, const std::vector<std::string>& front = {}) const
    {
        // Entries of front take the first positions and the test keys keep their own index after
        // them: KeyArray(3, {u}) gives u, m_keys[1], m_keys[2]. Past front, n may not go beyond
        // the 21 keys made in SetUp.
        std::string out = "[";
        for (size_t i = 0; i < n; ++i) {
            out += (i ? ", " : "") + Quoted(i < front.size() ? front[i] : m_keys[i]);
        }
        return out + "]";
    }
    // Takes and releases the wallet lock itself, so it can be called on either side of an RPC to
    // compare counts.
    size_t StoredScripts()
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->GetLegacyScriptPubKeyMan()->GetCScripts().size();
    }
    size_t BookSize()
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->m_address_book.size();
    }

    std::shared_ptr<CWallet> m_wallet;
    std::vector<std::string> m_keys;
    std::string m_uncompressed;
};

TEST_F(WalletRpcMultisig, KeySizeAndTypeRules)
{
    // The type has to be legacy: the std::get<PKHash> below throws for an address of another kind.
    const std::string own = OkOn("getnewaddress", R"(["", "legacy"])", "file").get_str();
    std::string own_key;
    {
        LOCK(m_wallet->m_wallet_lock);
        CPubKey key;
        // The address carries only the key's hash, so the full public key that must appear in the
        // script is looked up in the wallet.
        ASSERT_TRUE(m_wallet->GetLegacyScriptPubKeyMan()->GetPubKey(ToKeyID(std::get<PKHash>(DecodeDestination(own))), key));
        own_key = HexStr(key);
    }
    // As long as a compressed public key in hex (33 bytes, 66 digits), so only its characters are
    // wrong.
    const std::string not_hex(66, 'z');
    const std::string short_hex(64, 'a');
    // A well-formed address whose key hash, twenty bytes of 5, belongs to no key in the wallet.
    const std::string unknown_key_address = EncodeDestination(PKHash(uint160(std::vector<unsigned char>(20, 5))));
    const std::string script_address = EncodeDestination(WitnessV0ScriptHash(uint256::ONE));

    // A code of 0 marks a success, which must come with an empty message. Refusals leave wrap and
    // keys empty because the loop never reads them.
    struct Row {
        const char* what;
        std::string params;
        int code;
        std::string message;
        const char* wrap; // the descriptor form of a success: "sh", "wsh" or "sh-wsh"
        // Left empty when the call's own key texts are already public keys; filled when one of
        // them is an address.
        std::vector<std::string> keys; // the keys a success must hold, in order
    };
    // A script takes 3 bytes plus 34 for each compressed key, so 16 keys give 3 + 34 * 16 = 547,
    // over 520, and the rows expect that refusal for bech32 too. With an uncompressed key, bech32
    // and mldsa requests are both expected to end as plain "sh", though mldsa with compressed keys
    // is refused.
    const std::vector<Row> rows{
        {"2 of 3 legacy", "[2, " + KeyArray(3) + ", \"trio\", \"legacy\"]", 0, "", "sh", {}},
        {"2 of 3 p2sh-segwit", "[2, " + KeyArray(3) + ", \"trio\", \"p2sh-segwit\"]", 0, "", "sh-wsh", {}},
        {"2 of 3 bech32", "[2, " + KeyArray(3) + ", null, \"bech32\"]", 0, "", "wsh", {}},
        {"wallet default (bech32)", "[1, " + KeyArray(2) + "]", 0, "", "wsh", {}},
        {"15 keys legacy: 513 bytes", "[1, " + KeyArray(15) + ", \"\", \"legacy\"]", 0, "", "sh", {}},
        {"15 keys p2sh-segwit", "[15, " + KeyArray(15) + ", \"\", \"p2sh-segwit\"]", 0, "", "sh-wsh", {}},
        {"15 keys bech32", "[3, " + KeyArray(15) + ", \"\", \"bech32\"]", 0, "", "wsh", {}},
        {"16 keys legacy: 547 bytes", "[1, " + KeyArray(16) + ", \"\", \"legacy\"]", -8,
         "redeemScript exceeds size limit: 547 > 520", "", {}},
        {"16 keys p2sh-segwit", "[1, " + KeyArray(16) + ", \"\", \"p2sh-segwit\"]", -8,
         "redeemScript exceeds size limit: 547 > 520", "", {}},
        {"16 keys bech32", "[1, " + KeyArray(16) + ", \"\", \"bech32\"]", -8,
         "redeemScript exceeds size limit: 547 > 520", "", {}},
        {"one uncompressed key asked as bech32", "[2, " + KeyArray(3, {m_uncompressed}) + ", \"\", \"bech32\"]", 0, "",
         "sh", {}},
        {"one uncompressed key asked as mldsa", "[1, " + KeyArray(2, {m_uncompressed}) + ", \"\", \"mldsa\"]", 0, "",
         "sh", {}},
        {"own address as a key", "[1, " + KeyArray(2, {own}) + ", \"\", \"legacy\"]", 0, "", "sh",
         {own_key, m_keys[1]}},
        {"mldsa", "[1, " + KeyArray(2) + ", \"\", \"mldsa\"]", -5,
         "addmultisigaddress cannot create mldsa multisig addresses", "", {}},
        {"slhdsa", "[1, " + KeyArray(2) + ", \"\", \"slhdsa\"]", -5,
         "addmultisigaddress cannot create slhdsa multisig addresses", "", {}},
        {"bech32m", "[1, " + KeyArray(2) + ", \"\", \"bech32m\"]", -5,
         "Bech32m multisig addresses cannot be created with legacy wallets", "", {}},
        {"unknown type", "[1, " + KeyArray(2) + ", \"\", \"Legacy\"]", -5, "Unknown address type 'Legacy'", "", {}},
        {"21 keys", "[1, " + KeyArray(21) + ", \"\", \"legacy\"]", -8,
         "Number of keys involved in the multisignature address creation > 20\nReduce the number", "", {}},
        {"21 keys bech32: the count comes before the size", "[1, " + KeyArray(21) + ", \"\", \"bech32\"]", -8,
         "Number of keys involved in the multisignature address creation > 20\nReduce the number", "", {}},
        {"nrequired 0", "[0, " + KeyArray(2) + "]", -8,
         "a multisignature address must require at least one key to redeem", "", {}},
        {"nrequired 2 of one key", "[2, " + KeyArray(1) + "]", -8,
         "not enough keys supplied (got 1 keys, but need at least 2 to redeem)", "", {}},
        {"66 characters not hex", "[1, " + KeyArray(2, {not_hex}) + "]", -5, "Invalid address: " + not_hex, "", {}},
        // The length of a raw private key: withheld, as a pasted secret may be.
        {"64 hex digits", "[1, " + KeyArray(2, {short_hex}) + "]", -5,
         "Invalid address: the text given is not an address and has the length of a raw private key (64 hex "
         "digits); it is not repeated here",
         "", {}},
        {"key hash the wallet lacks", "[1, " + KeyArray(2, {unknown_key_address}) + "]", -5,
         "no full public key for address " + unknown_key_address, "", {}},
        {"script address", "[1, " + KeyArray(2, {script_address}) + "]", -5,
         script_address + " does not refer to a key", "", {}},
        {"invalid public key", "[1, " + KeyArray(2, {"02" + std::string(64, '0')}) + "]", -5,
         "Invalid public key: 02" + std::string(64, '0'), "", {}},
        {"asterisk label", "[1, " + KeyArray(2) + ", \"*\"]", -11, "Invalid label name", "", {}},
    };

    // Holds two entries for each success: the bare multi() at 2 * i and its wrapped form at 2 * i
    // + 1, where i indexes the other two lists.
    std::vector<std::string> descriptors;
    std::vector<std::string> addresses;
    // Entry 4 is read by position after the loop as the 15-key legacy script, so the first five
    // rows must remain successes in this order.
    std::vector<std::string> redeem_scripts;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Counted afresh for each row, since earlier successes may have added scripts and entries.
        // Growth is not asserted on success: the first two rows, for instance, share one multisig
        // script.
        const size_t scripts_before = StoredScripts();
        const size_t book_before = BookSize();
        const RpcOutcome out = RunOn("addmultisigaddress", r.params, "file");
        EXPECT_EQ(out.code, r.code);
        EXPECT_EQ(out.message, r.message);
        if (r.code != 0) {
            EXPECT_EQ(StoredScripts(), scripts_before) << "a refusal stored a script";
            EXPECT_EQ(BookSize(), book_before);
            continue;
        }
        ASSERT_EQ(Keys(out.result), (std::vector<std::string>{"address", "redeemScript", "descriptor"}));
        // The model's descriptor text of the same keys.
        UniValue params;
        // Parses the very text that was sent, so the model's descriptor cannot drift from the
        // call.
        ASSERT_TRUE(params.read(r.params));
        std::string multi = "multi(" + std::to_string(params[0].get_int());
        if (r.keys.empty()) {
            for (size_t i = 0; i < params[1].size(); ++i) multi += "," + params[1][i].get_str();
        } else {
            // For the "own address" row this gives multi(1,own_key,m_keys[1]), with the key in
            // place of the address.
            for (const std::string& k : r.keys) multi += "," + k;
        }
        multi += ")";
        const std::string wrap = r.wrap;
        descriptors.push_back(multi);
        descriptors.push_back(wrap == "sh" ? "sh(" + multi + ")" : wrap == "wsh" ? "wsh(" + multi + ")" : "sh(wsh(" + multi + "))");
        addresses.push_back(out.result["address"].get_str());
        redeem_scripts.push_back(out.result["redeemScript"].get_str());
        const std::string desc = out.result["descriptor"].get_str();
        const std::string desc_head = wrap == "sh" ? "sh(multi(" : wrap == "wsh" ? "wsh(multi(" : "sh(wsh(multi(";
        // rfind with position 0 matches only at the start, which makes this a prefix test.
        EXPECT_EQ(desc.rfind(desc_head, 0), 0u) << desc;
        // The '#' and its 8 checksum characters make 9.
        EXPECT_EQ(desc.size() - desc.find('#'), 9u) << desc;

        LOCK(m_wallet->m_wallet_lock);
        const std::vector<unsigned char> redeem = ParseHex(redeem_scripts.back());
        // The wallet files a script under its hash, and the redeemScript is the bare multisig
        // script whichever wrapping the address has.
        EXPECT_TRUE(m_wallet->GetLegacyScriptPubKeyMan()->HaveCScript(CScriptID(CScript(redeem.begin(), redeem.end()))));
        const CAddressBookData* entry = m_wallet->FindAddressBookEntry(DecodeDestination(addresses.back()));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->purpose, "send");
        // A label that is left out and one passed as null both read as null here, and both must be
        // stored as an empty label.
        EXPECT_EQ(entry->label, params[2].isNull() ? "" : params[2].get_str());
    }

    const auto model = DescriptorScripts(descriptors);
    const auto decoded = Decode(addresses);
    // Stops the test before the loop indexes the model's answers in pairs.
    ASSERT_EQ(model.size(), 2 * addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(descriptors[2 * i + 1]);
        EXPECT_EQ(redeem_scripts[i], model[2 * i]);
        // The last field decoded from the address must equal the output script of the wrapped
        // descriptor, which ties the address to the same keys.
        EXPECT_EQ(decoded[i].back(), model[2 * i + 1]);
    }
    // 15 keys: 3 + 34 * 15 bytes.
    EXPECT_EQ(redeem_scripts[4].size(), 2u * 513);

    // A post-quantum wallet default is refused like the argument.
    m_wallet->m_default_address_type = OutputType::SLHDSA;
    const size_t scripts_before = StoredScripts();
    // No type argument is given, so the default set just above decides.
    const RpcOutcome by_default = RunOn("addmultisigaddress", "[1, " + KeyArray(2) + "]", "file");
    EXPECT_EQ(by_default.code, -5);
    EXPECT_EQ(by_default.message, "addmultisigaddress cannot create slhdsa multisig addresses");
    EXPECT_EQ(StoredScripts(), scripts_before);
    m_wallet->m_default_address_type = OutputType::BECH32;
}

// Both arguments have the wrong type, "x" for the number and a string for the array, so getting
// the wallet-type error shows that this check comes first.
TEST_F(WalletRpcMultisig, DescriptorWalletsAreRefusedBeforeAnyArgument)
{
    NewWallet("w", Kind::DESCRIPTOR);
    const RpcOutcome out = RunOn("addmultisigaddress", R"(["x", "not an array"])");
    EXPECT_EQ(out.code, -4);
    EXPECT_EQ(out.message, "This type of wallet does not support this command");
}

} // namespace
} // namespace test
