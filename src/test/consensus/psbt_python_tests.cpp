// The PSBT reader and writer held against an independent model
// (psbt_model.py, standard library only) in both directions: PSBTs written here
// must read back alike there, and bytes made there (in any record order, with
// partial data beside final data, damaged) must give here the same normalised
// bytes or the same error text.

#include <psbt.h>

#include <test/consensus/ecc_fixture.h>
#include <test/consensus/psbt_test_util.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using PSBTPythonTest = test::EccTest;

/** What the model answers for bytes: "ok <hex written back>" or "err <text>". */
std::string Answer(const std::string& raw)
{
    PartiallySignedTransaction psbt;
    std::string error;
    if (!DecodeRawPSBT(psbt, raw, error)) return "err " + error;
    return "ok " + HexStr(MakeUCharSpan(test::PSBTBytes(psbt)));
}

std::string Model() { return test::ReadFileToString(test::SourceDir() / "src/test/consensus/psbt_model.py"); }

TEST_F(PSBTPythonTest, WrittenPSBTsReadAlikeInTheModel)
{
    std::vector<CPubKey> pubkeys;
    for (unsigned char i = 1; i <= 6; ++i) pubkeys.push_back(test::FixedKey(i, /*compressed=*/i % 2 == 0).GetPubKey());
    FastRandomContext rng(/*deterministic=*/true);
    std::vector<std::string> lines, raws;
    for (int i = 0; i < 300; ++i) {
        raws.push_back(test::PSBTBytes(test::RandomPSBT(rng, pubkeys)));
        lines.push_back("D " + HexStr(MakeUCharSpan(raws.back())));
    }
    const std::vector<std::string> answers = test::RunPython(Model(), lines);
    ASSERT_EQ(answers.size(), raws.size());
    for (size_t i = 0; i < raws.size(); ++i) {
        // Written bytes are normal already: reading and writing again keeps them.
        EXPECT_EQ(answers[i], "ok " + HexStr(MakeUCharSpan(raws[i]))) << lines[i];
        EXPECT_EQ(Answer(raws[i]), answers[i]);
    }
}

TEST_F(PSBTPythonTest, ModelMadeBytesReadAlikeHere)
{
    const std::vector<std::string> lines = test::RunPython(Model(), {"G 42 600"});
    ASSERT_EQ(lines.size(), 600u);
    int ok = 0;
    for (const std::string& line : lines) {
        const size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos);
        const std::vector<unsigned char> raw = ParseHex(line.substr(0, blank));
        const std::string expected = line.substr(blank + 1);
        EXPECT_EQ(Answer(std::string(raw.begin(), raw.end())), expected) << line.substr(0, blank);
        ok += expected.rfind("ok ", 0) == 0;
    }
    // Both valid and damaged inputs were compared.
    EXPECT_GT(ok, 150);
    EXPECT_LT(ok, 450);
}

} // namespace
