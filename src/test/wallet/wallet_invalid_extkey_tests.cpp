// The extended keys that the published standard lists as invalid though they
// decode (a private key whose data does not start with 0x00, a master key with a
// parent fingerprint or a child number): importdescriptors refuses them with the
// reason and without repeating a private key's text, while a wallet whose stored
// descriptor record holds one, as earlier versions imported it, still loads it.

#include <test/consensus/zlp32_vectors.h>
#include <test/wallet/wallet_rpc_setup.h>

#include <base58.h>
#include <chainparams.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {
namespace {

using namespace wallet;

/** The published text (main's prefixes) under this network's prefix of its kind. */
std::string OnThisNetwork(const std::string& text)
{
    std::vector<unsigned char> data;
    EXPECT_TRUE(DecodeBase58Check(text, data, 82));
    const bool secret = text.rfind("xprv", 0) == 0;
    const std::vector<unsigned char> prefix =
        Params().Base58Prefix(secret ? CChainParams::PREFIX_EXT_SECRET : CChainParams::PREFIX_EXT_PUBLIC);
    data.erase(data.begin(), data.begin() + 4);
    data.insert(data.begin(), prefix.begin(), prefix.end());
    return EncodeBase58Check(data);
}

std::string Checksummed(const std::string& text) { return text + "#" + GetDescriptorChecksum(text); }

class InvalidExtKeys : public WalletRpcTest
{
};

TEST_F(InvalidExtKeys, RefusedOnImportAndLoadedFromAStoredRecord)
{
    int rows = 0;
    for (const Zlp32Invalid& bad : Zlp32InvalidKeys()) {
        const std::string refusal = bad.refusal;
        if (refusal.empty()) continue; // these never decoded: nothing stored holds one
        SCOPED_TRACE(bad.fault);
        ++rows;
        const std::string key = OnThisNetwork(bad.text);
        const std::string desc = Checksummed("wpkh(" + key + "/0/*)");
        const std::string name = "w" + std::to_string(rows);

        {
            const std::shared_ptr<CWallet> w = AddTestWallet(name, WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET);
            LOCK(w->m_wallet_lock);
            w->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
        }
        const UniValue answer = CallOk("importdescriptors",
                                       R"([[{"desc": ")" + desc + R"(", "range": [0, 2], "timestamp": "now"}]])",
                                       WalletUri(name));
        ASSERT_EQ(answer.size(), 1U);
        EXPECT_FALSE(answer[0]["success"].get_bool());
        const std::string message = answer[0]["error"]["message"].get_str();
        EXPECT_NE(message.find(refusal), std::string::npos) << message;
        if (std::string(bad.text).rfind("xprv", 0) == 0) {
            EXPECT_EQ(message.find(key), std::string::npos) << "a private key is not repeated";
        }
        EXPECT_EQ(CallOk("listdescriptors", "[]", WalletUri(name))["descriptors"].size(), 0U);

        // The record an earlier version wrote for that import loads with the wallet.
        FlatSigningProvider keys;
        std::string error;
        const std::shared_ptr<Descriptor> stored =
            Parse(desc, keys, error, /*require_checksum=*/true, DescriptorSource::STORED);
        ASSERT_TRUE(stored) << error;
        const std::string text = stored->ToString();
        {
            // As the import of an earlier version added it: the record and its caches.
            const std::shared_ptr<CWallet> w = GetWallet(name);
            LOCK(w->m_wallet_lock);
            WalletDescriptor record(stored, 1700000000, 0, 3, 0);
            ASSERT_TRUE(w->AddWalletDescriptor(record, keys, "", /*internal=*/false));
        }
        UnloadAll();
        EXPECT_EQ(CallOk("loadwallet", "[\"" + name + "\"]")["name"].get_str(), name);
        const UniValue listed = CallOk("listdescriptors", "[]", WalletUri(name))["descriptors"];
        ASSERT_EQ(listed.size(), 1U);
        EXPECT_EQ(listed[0]["desc"].get_str(), text);
    }
    EXPECT_EQ(rows, 7);
}

} // namespace
} // namespace test
