// Which texts may be private keys, for the messages that decline to repeat them.
#include <key_io/secret_text.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <test/lib/secret_texts.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class SecretTextTest : public ::testing::Test
{
protected:
    void SetUp() override { SelectParams(CBaseChainParams::REGTEST); }
    void TearDown() override { SelectParams(CBaseChainParams::MAIN); }
};

TEST_F(SecretTextTest, KindsOfSampleTexts)
{
    for (const test::SampleText& sample : test::SampleTexts()) {
        EXPECT_EQ(SecretTextKindName(ClassifySecretText(sample.text)), sample.kind) << sample.label;
        // White space around a text changes nothing: the decoders skip it.
        EXPECT_EQ(SecretTextKindName(ClassifySecretText(" \t" + sample.text + "\r\n")), sample.kind) << sample.label;
    }
}

TEST_F(SecretTextTest, OtherNetworksAndEdges)
{
    // A key of the test network is as secret on the main one.
    const std::string wif = test::SampleTexts()[0].text;
    SelectParams(CBaseChainParams::MAIN);
    EXPECT_EQ(ClassifySecretText(wif), SecretTextKind::PRIVATE_KEY);
    EXPECT_EQ(ClassifySecretText(""), SecretTextKind::NONE);
    EXPECT_EQ(ClassifySecretText(" \n "), SecretTextKind::NONE);
    EXPECT_EQ(ClassifySecretText(std::string(100000, 'z')), SecretTextKind::NONE);
    // A character outside Base58 makes it no key text, at a key's length too.
    EXPECT_EQ(ClassifySecretText(wif.substr(0, 20) + "0" + wif.substr(21)), SecretTextKind::NONE);
    EXPECT_EQ(SecretTextKindName(SecretTextKind::NONE), "");
}

} // namespace
