// The descriptor checksum: against an independent Python model of the algorithm
// over random texts, and every refusal of CheckChecksum.
#include <script/descriptor.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <key_io/secret_text.h>
#include <random.h>
#include <test/lib/secret_texts.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Written from the definition: symbols and groups of the 95-character set, the
// BCH generator over 40 bits, eight zero symbols, the final XOR with 1.
const char* const CHECKSUM_MODEL = R"(
import sys
SET = "0123456789()[],'/*abcdefgh@:$%{}IJKLMNOPQRSTUVWXYZ&+-.;<=>?!^_|~ijklmnopqrstuvwxyzABCDEFGH`#\"\\ "
OUT = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"
GEN = [0xf5dee51989, 0xa9fdca3312, 0x1bab10e32d, 0x3706b1677a, 0x644d626ffd]
def polymod(symbols):
    c = 1
    for v in symbols:
        top = c >> 35
        c = ((c & 0x7ffffffff) << 5) ^ v
        for i in range(5):
            if (top >> i) & 1:
                c ^= GEN[i]
    return c
def checksum(text):
    if any(ch not in SET for ch in text):
        return "-"
    symbols, groups = [], []
    for ch in text:
        p = SET.index(ch)
        symbols.append(p & 31)
        groups.append(p >> 5)
        if len(groups) == 3:
            symbols.append(groups[0] * 9 + groups[1] * 3 + groups[2])
            groups = []
    if len(groups) == 1:
        symbols.append(groups[0])
    elif len(groups) == 2:
        symbols.append(groups[0] * 3 + groups[1])
    c = polymod(symbols + [0] * 8) ^ 1
    return "".join(OUT[(c >> (5 * (7 - j))) & 31] for j in range(8))
for line in sys.stdin:
    print(checksum(bytes.fromhex(line.strip()).decode("latin-1")))
)";

// Builds a text of 0 to 119 characters. About three in five are drawn from characters common in
// descriptors, the rest from the whole printable range, so that texts look plausible and still
// reach rare symbols.
std::string RandomText(FastRandomContext& rng)
{
    static const std::string common = "0123456789abcdef()[],'/*hxpubtrwshk{}";
    std::string text;
    const int len = static_cast<int>(rng.randrange(120));
    for (int i = 0; i < len; ++i) {
        if (rng.randrange(5) < 3) {
            text += common[rng.randrange(common.size())];
        } else {
            // The draw is 0 to 94, which gives the codes 32 to 126.
            text += static_cast<char>(32 + rng.randrange(95)); // any printable
        }
        // A '#' starts the checksum part for GetDescriptorChecksum, while the Python model treats
        // it as an ordinary symbol. Left in, it would make the two disagree for a reason that has
        // nothing to do with the algorithm.
        if (text.back() == '#') text.back() = 'q';
    }
    // One text in five gets a byte outside the set: a control byte or one above 126.
    if (len > 0 && rng.randrange(5) == 0) {
        // Values 0 to 31 stand for themselves and 32 to 160 are moved up by 95, past the printable
        // range: 31 stays 31, 32 becomes 127 and 160 becomes 255.
        const uint64_t b = rng.randrange(161);
        text[rng.randrange(text.size())] = static_cast<char>(b < 32 ? b : b + 95);
    }
    return text;
}

TEST(DescriptorChecksum, MatchesIndependentModel)
{
    // A deterministic generator gives the same texts on each run, so a failure can be repeated.
    FastRandomContext rng(/*fDeterministic=*/true);
    // Fixed texts come first: nothing at all, a plain descriptor, a lone space, the quote and
    // backslash characters that are easy to get wrong in the model's string, and a tab that must
    // be refused.
    std::vector<std::string> texts{"", "raw(deadbeef)", " ", "`\"\\", "pk(\t)"};
    while (texts.size() < 300) texts.push_back(RandomText(rng));
    std::vector<std::string> lines;
    // The model reads one text per line. Hex keeps a newline or other control byte inside a text
    // from splitting or changing that line.
    for (const std::string& t : texts) lines.push_back(HexStr(MakeUCharSpan(t)));
    const std::vector<std::string> expected = test::RunPython(CHECKSUM_MODEL, lines);
    // Both lists are walked with one index below, so a short answer from the model has to stop the
    // test here.
    ASSERT_EQ(expected.size(), texts.size());
    size_t refused = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        const std::string got = GetDescriptorChecksum(text);
        // The model answers "-" for a text with a character outside its set. That cannot be
        // mistaken for a checksum, which has eight characters from an alphabet without a dash.
        if (expected[i] == "-") {
            ++refused;
            EXPECT_EQ(got, "") << HexStr(MakeUCharSpan(text));
            continue;
        }
        ASSERT_EQ(got, expected[i]) << text;
        // The checksummed text checks, yields the same checksum, and narrows to the text.
        const std::string full = text + "#" + got;
        EXPECT_EQ(GetDescriptorChecksum(full), got);
        // The span points into full, and CheckChecksum shortens the span itself to cut off the '#'
        // and the checksum.
        Span<const char> sp(full);
        std::string error, out;
        ASSERT_TRUE(CheckChecksum(sp, true, error, &out)) << error;
        EXPECT_EQ(std::string(sp.begin(), sp.end()), text);
        EXPECT_EQ(out, got);
        EXPECT_EQ(error, "");
        // Changing one character of the text or of the checksum is caught.
        if (!text.empty()) {
            std::string changed = full;
            const size_t at = rng.randrange(changed.size());
            // Replacing the separator would turn the whole into one longer text without a
            // checksum, which is not a mismatch to be caught.
            if (changed[at] == '#') continue;
            // The replacement always differs from the old character, and both 'p' and 'q' belong
            // to the descriptor set and to the checksum alphabet. The refusal therefore comes from
            // the mismatch and not from a bad character.
            changed[at] = changed[at] == 'q' ? 'p' : 'q';
            EXPECT_EQ(GetDescriptorChecksum(changed), "") << changed;
        }
    }
    // About one text in five is spoiled, so near 60 of 300 should be refused. The two bounds,
    // above 0 and below 150, keep the test from passing with just one kind of text.
    EXPECT_GT(refused, 0u);
    EXPECT_LT(refused, texts.size() / 2);
}

TEST(DescriptorChecksum, RefusalsInOrder)
{
    const std::string desc = "raw(deadbeef)";
    const std::string sum = GetDescriptorChecksum(desc);
    ASSERT_EQ(sum.size(), 8u);
    std::string upper = sum;
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string text;
        bool require;
        std::string error; // empty: accepted
    };
    // Rows with two faults fix the order of the checks. A second '#' is reported whatever the
    // parts hold, and a tab in the payload is reported before the checksum that follows it is
    // compared.
    const Case cases[] = {
        {"", false, ""},
        {"", true, "Missing checksum"},
        {desc, false, ""},
        {desc, true, "Missing checksum"},
        {"#", false, "Expected 8 character checksum, not 0 characters"},
        {desc + "#", false, "Expected 8 character checksum, not 0 characters"},
        {desc + "#" + sum + "q", false, "Expected 8 character checksum, not 9 characters"},
        {desc + "#" + sum + "#", false, "Multiple '#' symbols"},
        {"#" + desc + "#" + sum, false, "Multiple '#' symbols"},
        {"raw(dead\tbeef)", false, "Invalid characters in payload"},
        {"raw(dead\tbeef)#" + sum, true, "Invalid characters in payload"},
        {"raw(deadbeef\n)", false, "Invalid characters in payload"},
        {"raw(\xc3\xa9)", false, "Invalid characters in payload"},
        {desc + "#" + upper, false,
         "Provided checksum '" + upper + "' does not match computed checksum '" + sum + "'"},
        {desc + "#" + sum, true, ""},
    };
    for (const Case& c : cases) {
        Span<const char> sp(c.text);
        // Both strings start with a marker, so the checks below can tell whether the call wrote to
        // them.
        std::string error = "untouched";
        std::string out = "untouched";
        const bool ok = CheckChecksum(sp, c.require, error, &out);
        EXPECT_EQ(ok, c.error.empty()) << c.text;
        if (ok) {
            EXPECT_EQ(error, "untouched");
            // Without a '#', find returns npos and substr gives the whole text, so this one line
            // serves accepted rows with and without a checksum.
            EXPECT_EQ(std::string(sp.begin(), sp.end()), c.text.substr(0, c.text.find('#')));
        } else {
            EXPECT_EQ(error, c.error) << c.text;
            EXPECT_EQ(sp.size(), c.text.size()) << "span left alone";
            EXPECT_EQ(out, "untouched");
        }
    }
    EXPECT_EQ(GetDescriptorChecksum(desc + "#" + upper), "");
    // Without an out-pointer the check still works.
    Span<const char> sp(desc);
    std::string error;
    EXPECT_TRUE(CheckChecksum(sp, false, error));
}

// A wrong checksum on a text that holds a private key, or a word of a private
// key's length, is refused without the computed checksum; on any other text the
// computed one is shown as before.
class DescriptorChecksumKeys : public ::testing::Test
{
protected:
    // The chosen network is global state. It is set before each test, and TearDown puts the main
    // network back for tests that run later in the same process.
    void SetUp() override { SelectParams(CBaseChainParams::REGTEST); }
    void TearDown() override { SelectParams(CBaseChainParams::MAIN); }
};

TEST_F(DescriptorChecksumKeys, ComputedChecksumOnlyForPublicText)
{
    const std::vector<test::SampleText> samples = test::SampleTexts();
    std::string tpub;
    // The public key is looked up first because the multi() text below needs it beside each
    // sample, whatever the order of the samples.
    for (const test::SampleText& sample : samples) {
        if (sample.label == "tpub") tpub = sample.text;
    }
    ASSERT_FALSE(tpub.empty());
    int private_rows = 0;
    for (const test::SampleText& sample : samples) {
        if (sample.text.find_first_of(" \t\n") != std::string::npos) continue; // no descriptor character
        // Each sample is tried as the sole key and as the second key of a nested multi() with an
        // origin, a hardened step and a range. The checksum covers characters alone, so these
        // texts need not parse as descriptors.
        for (const std::string& body : {"wpkh(" + sample.text + ")", "sh(multi(1,[d34db33f/0h]" + tpub + "/0/*," +
                                                                          sample.text + "/1h/*))"}) {
            const std::string sum = GetDescriptorChecksum(body);
            ASSERT_EQ(sum.size(), 8u) << body;
            // Moves the checksum one place to the left and appends a character other than its
            // first. The result cannot equal sum: that would need eight equal characters, while
            // the appended one differs from sum[0].
            const std::string wrong = sum.substr(1) + (sum[0] == 'q' ? 'p' : 'q');
            const std::string text = body + "#" + wrong;
            Span<const char> sp(text);
            std::string error;
            EXPECT_FALSE(CheckChecksum(sp, true, error)) << sample.label;
            // 64 hex digits are an x-only public key in a descriptor.
            if (sample.kind.empty() || ClassifySecretText(sample.text) == SecretTextKind::RAW_PRIVATE_KEY_LENGTH) {
                EXPECT_EQ(error, "Provided checksum '" + wrong + "' does not match computed checksum '" + sum + "'")
                    << sample.label;
            } else {
                // Counts texts and not samples, so a private sample adds two.
                ++private_rows;
                EXPECT_EQ(error, "Provided checksum '" + wrong + "' does not match computed checksum (not shown for "
                                 "a descriptor that holds a private key)") << sample.label;
                // Withholding the value is checked on its own, besides the wording above.
                EXPECT_EQ(error.find(sum), std::string::npos) << sample.label;
                EXPECT_FALSE(test::QuotesPartOf(error, sample.text)) << sample.label;
            }
            // The right checksum is taken either way.
            const std::string right = body + "#" + sum;
            Span<const char> ok(right);
            EXPECT_TRUE(CheckChecksum(ok, true, error)) << sample.label;
        }
    }
    // Two texts for each of 13 private samples. A sample that drops out of the list, or is no
    // longer seen as private, shows up here.
    EXPECT_EQ(private_rows, 2 * 13);
}

} // namespace
