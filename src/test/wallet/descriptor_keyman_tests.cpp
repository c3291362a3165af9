// The descriptor key manager: its default descriptors against independent
// models, address hand-out and top-up over real wallet files, encryption,
// signing checked by the script engine, and PSBTs read back by a second reader.
#include <wallet/scriptpubkeyman/default_descriptors.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <test/lib/python_oracle.h>
#include <test/wallet/walletbatch_test_util.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class DescriptorKeyManager : public test::WalletFileTest
{
    static inline std::unique_ptr<ECCVerifyHandle> s_handle;

protected:
    static void SetUpTestSuite()
    {
        ECC_Start();
        s_handle = std::make_unique<ECCVerifyHandle>();
    }
    static void TearDownTestSuite()
    {
        s_handle.reset();
        ECC_Stop();
    }

    static CExtKey Master()
    {
        const std::vector<unsigned char> seed = test::TestBytes(32, 7);
        CExtKey master;
        master.SetSeed(seed.data(), seed.size());
        return master;
    }
};

const OutputType DEFAULT_TYPES[] = {OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32};

std::string ModelSource(const std::string& file)
{
    return test::ReadFileToString(test::SourceDir() / "src" / "test" / file);
}

std::string ScriptsHex(const Descriptor& desc, int pos, const SigningProvider& keys)
{
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    EXPECT_TRUE(desc.Expand(pos, keys, scripts, out));
    std::string hex;
    for (const CScript& s : scripts) hex += (hex.empty() ? "" : " ") + HexStr(s);
    return hex;
}

// The six default texts and their first receive and change scripts, on a test
// network (coin type 1') and on the main network (0'), against models that know
// nothing of this code: the texts from the key-derivation and checksum
// definitions, the scripts from the descriptor model fed the private master key.
TEST_F(DescriptorKeyManager, DefaultDescriptorsMatchIndependentModels)
{
    for (const std::string& network : {CBaseChainParams::REGTEST, CBaseChainParams::MAIN}) {
        SelectParams(network);
        const CExtKey master = Master();
        const std::string xprv = EncodeExtKey(master);
        const std::string xpub = EncodeExtPubKey(master.Neuter());
        const std::vector<std::string> model_texts = test::RunPython(
            ModelSource("wallet/default_descriptor_model.py"), {xprv + " " + (network == "main" ? "main" : "test")});
        ASSERT_EQ(model_texts.size(), 1u);

        std::string texts;
        std::vector<std::string> requests;
        std::vector<std::string> scripts;
        for (const bool internal : {false, true}) {
            for (const OutputType type : DEFAULT_TYPES) {
                const std::string text = wallet::DefaultDescriptorText(master.Neuter(), type, internal);
                EXPECT_NE(text.find(network == "main" ? "/0'/0'/" : "/1'/0'/"), std::string::npos) << text;
                FlatSigningProvider keys;
                keys.keys.emplace(master.key.GetPubKey().GetID(), master.key);
                std::string error;
                const auto desc = Parse(text, keys, error);
                ASSERT_TRUE(desc) << text << ": " << error;
                EXPECT_TRUE(desc->IsRange());
                EXPECT_EQ(desc->GetOutputType(), type);
                texts += (texts.empty() ? "" : " ") + desc->ToString();
                std::string private_text = text;
                private_text.replace(private_text.find(xpub), xpub.size(), xprv);
                for (int pos = 0; pos < 3; ++pos) {
                    requests.push_back(std::to_string(pos) + " " + private_text);
                    scripts.push_back(ScriptsHex(*desc, pos, keys));
                }
            }
        }
        EXPECT_EQ(texts, model_texts[0]) << network;
        EXPECT_EQ(test::RunPython(ModelSource("consensus/descriptor_model.py"), requests), scripts) << network;
    }
    for (const OutputType type : {OutputType::BECH32M, OutputType::MLDSA, OutputType::SLHDSA}) {
        EXPECT_EQ(wallet::DefaultDescriptorText(Master().Neuter(), type, false), "");
    }
}

} // namespace
