// The wallet dump file's lines against an independent reader and writer of the
// format (test/functional/test_framework/wallet_dump.py): labels, times (Python's
// datetime), keys (its Base58Check model with the network's prefixes), flags,
// scripts, and lines people edit by hand.

#include <wallet/rpcwallet/dump_format.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <key_io.h>
#include <test/lib/paths.h>
#include <test/lib_node/validation_fixture.h>
#include <univalue.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {
namespace {

using namespace wallet;

// Checks the writer and the reader of wallet dump text against a Python script run as a separate
// process, so that a mistake shared by both C++ halves still shows. Model feeds the script through
// a temporary file and returns its output line by line, and Json parses those lines where the
// answer is JSON. Text from the C++ writer is read by the script and by ReadDumpLine, and lines
// from the script are read by ReadDumpLine. The last two tests use real files and no script, for
// repeated entries and for how a new file is created.
class DumpFormat : public ::testing::Test
{
protected:
    DumpFormat()
    {
        InitValidationOnce();
        // EncodeSecret uses the prefix of the selected network, which is global state, so each
        // test selects regtest afresh.
        SelectParams(CBaseChainParams::REGTEST);
    }
    /** The model run with args on input (written as given, bytes unchanged). */
    static std::vector<std::string> Model(const std::string& args, const std::string& input)
    {
        TempDir dir;
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the command reads it.
        std::ofstream(dir.path() / "in.txt", std::ios::binary) << input;
        int status = -1;
        const std::string out = RunCommand(Python3() + " '" +
                                               (SourceDir() / "test/functional/test_framework/wallet_dump.py").string() +
                                               "' " + args + " < '" + (dir.path() / "in.txt").string() + "' 2>&1",
                                           &status);
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns a vector; the callers' own ASSERT on the number of lines then stops the test.
        EXPECT_EQ(status, 0) << out;
        std::vector<std::string> lines;
        std::istringstream ss(out);
        // Empty lines are kept, so the empty label holds its place and index i means the same
        // label on both sides.
        for (std::string line; std::getline(ss, line);) lines.push_back(line);
        return lines;
    }
    static UniValue Json(const std::string& text)
    {
        UniValue v;
        EXPECT_TRUE(v.read(text)) << text;
        return v;
    }
    static CKey Key(unsigned char fill, bool compressed = true)
    {
        CKey key;
        // A fill of 0x00 or 0xff would give a number outside the range of valid secp256k1 secrets,
        // so neither can be used.
        const std::vector<unsigned char> bytes(32, fill);
        key.Set(bytes.begin(), bytes.end(), compressed);
        return key;
    }
};

TEST_F(DumpFormat, LabelsEncodeAndDecodeAsTheModelDoes)
{
    // The label with a NUL byte needs its explicit length, since the literal would otherwise end
    // at that byte. Labels go to the script as hex because raw control bytes could break up its
    // line-based input.
    const std::vector<std::string> labels{"a b%c", "", "\xc3\xa9", "\x7f~!", std::string("\x00\x1f\x20", 3), "tab\there", "\xff"};
    std::string input;
    for (const std::string& label : labels) input += HexStr(MakeUCharSpan(label)) + "\n";
    const std::vector<std::string> encoded = Model("--encode-label", input);
    ASSERT_EQ(encoded.size(), labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(EncodeDumpString(labels[i]), encoded[i]) << HexStr(MakeUCharSpan(labels[i]));
        EXPECT_EQ(DecodeDumpString(encoded[i]), labels[i]);
    }
    // Fixed results as well, so the test does not rest on the script alone: a space is byte 0x20,
    // a percent sign 0x25, and hex is written in lower case.
    EXPECT_EQ(EncodeDumpString("a b%c"), "a%20b%25c");
    EXPECT_EQ(EncodeDumpString("\xc3\xa9"), "%c3%a9");

    // Texts people write: either case of hex, a cut escape, a lone "%", non-hex
    // digits, escapes back to back, raw bytes above 0x7f.
    const std::vector<std::string> texts{"%C3%A9", "%c3%a9", "ab%4", "%", "%%", "%zz", "%%%41", "%4g", "\xc3\xa9%e9x", "%\xc3\xa9"};
    input.clear();
    for (const std::string& text : texts) input += text + "\n";
    const std::vector<std::string> decoded = Model("--decode-label", input);
    ASSERT_EQ(decoded.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(HexStr(MakeUCharSpan(DecodeDumpString(texts[i]))), decoded[i]) << texts[i];
    EXPECT_EQ(DecodeDumpString("%C3%A9"), "\xc3\xa9");
    EXPECT_EQ(DecodeDumpString("ab%4"), "ab%4");
    EXPECT_EQ(DecodeDumpString("%"), "%");
}

TEST_F(DumpFormat, WrittenFileReadsBackThroughTheModel)
{
    // has_label and label are what a reader should make of flag; the writer is not given them.
    struct KeyCase {
        CKey key;
        int64_t birth;
        std::string flag;
        bool has_label;
        std::string label;
    };
    // The two seed flags read as an empty label, while reserve=1 and change=1 read as none. The
    // times include 0, a leap day (951782400 is 2000-02-29) and a date beyond signed 32 bits
    // (4102444800 is 2100-01-01).
    const std::vector<KeyCase> keys{
        {Key(1), 0, "label=" + EncodeDumpString("a b%c"), true, "a b%c"},
        {Key(2, false), 1700000000, "label=", true, ""},
        {Key(3), 1700000001, "hdseed=1", true, ""},
        {Key(4), 1700000001, "reserve=1", false, ""},
        {Key(5), 4102444800, "inactivehdseed=1", true, ""},
        {Key(6), 951782400, "change=1", false, ""},
    };
    SecureString text;
    const DumpHeader header{"v0.3.1", 1765000000, 120, uint256::ONE, 1764990000};
    // Each call appends to text, so the order of the calls is the layout of the file: header,
    // keys, end of keys, scripts, footer.
    AppendDumpHeader(text, header, SecureString("xprvmaster"));
    for (const KeyCase& c : keys) AppendDumpKeyLine(text, c.key, c.birth, c.flag, "addr1,addr2", "m/0'/0'/7'");
    AppendDumpKeysEnd(text);
    // A script without a time is written with a bare 0, whereas a key born at 0 gets the full date
    // 1970-01-01T00:00:00Z. Both read back as 0.
    const CScript with_time = CScript() << OP_1 << OP_DROP;
    const CScript without_time = CScript() << OP_2;
    AppendDumpScriptLine(text, with_time, 1600000000, "p2sh");
    AppendDumpScriptLine(text, without_time, std::nullopt, "p2sh");
    AppendDumpFooter(text);

    const std::string file(text.begin(), text.end());
    EXPECT_EQ(file.rfind("# Wallet dump created by Zelno v0.3.1\n# * Created on 2025-12-06T05:46:40Z\n", 0), 0u);
    EXPECT_NE(file.find("# * Best block at time of backup was 120 (" + uint256::ONE.ToString() + "),\n#   mined on "),
              std::string::npos);
    EXPECT_NE(file.find("\n# Post-quantum keys are not in this file; keep a backup of the wallet (backupwallet) to keep "
                        "them\n\n# extended private masterkey: xprvmaster\n\n"),
              std::string::npos);
    EXPECT_NE(file.find(" 1970-01-01T00:00:00Z label=a%20b%25c # addr=addr1,addr2 hdkeypath=m/0'/0'/7'\n"),
              std::string::npos);
    EXPECT_NE(file.find(HexStr(without_time) + " 0 script=1 # addr=p2sh\n\n# End of dump\n"), std::string::npos);

    const std::vector<std::string> entries = Model("--read", file);
    // Six keys and two scripts, in file order, so the scripts are entries 6 and 7.
    ASSERT_EQ(entries.size(), keys.size() + 2);
    for (size_t i = 0; i < keys.size(); ++i) {
        const UniValue e = Json(entries[i]);
        EXPECT_EQ(e["kind"].get_str(), "key");
        EXPECT_EQ(e["secret"].get_str(), HexStr(keys[i].key));
        EXPECT_EQ(e["compressed"].get_bool(), keys[i].key.IsCompressed());
        EXPECT_EQ(e["time"].get_int64(), keys[i].birth) << i;
        EXPECT_EQ(e["has_label"].get_bool(), keys[i].has_label) << i;
        EXPECT_EQ(e["label"].get_str(), HexStr(MakeUCharSpan(keys[i].label))) << i;
    }
    EXPECT_EQ(Json(entries[6])["script"].get_str(), HexStr(with_time));
    EXPECT_EQ(Json(entries[6])["time"].get_int64(), 1600000000);
    EXPECT_EQ(Json(entries[7])["time"].get_int64(), 0);

    // And the node's reader agrees, line by line.
    std::istringstream lines(file);
    std::vector<DumpLine> read;
    for (std::string line; std::getline(lines, line);) {
        DumpLine entry = ReadDumpLine(line);
        if (!std::holds_alternative<std::monostate>(entry)) read.push_back(std::move(entry));
    }
    ASSERT_EQ(read.size(), entries.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto& entry = std::get<DumpKeyEntry>(read[i]);
        EXPECT_TRUE(entry.key == keys[i].key);
        EXPECT_EQ(entry.time, keys[i].birth);
        EXPECT_EQ(entry.has_label, keys[i].has_label);
        EXPECT_EQ(entry.label, keys[i].label);
    }
    EXPECT_EQ(std::get<DumpScriptEntry>(read[7]).script, without_time);
}

TEST_F(DumpFormat, LinesTheModelWritesAndPeopleEditReadAsTheyShould)
{
    const CKey key = Key(9);
    const std::string secret = HexStr(key);
    // The first flag has upper-case hex, which EncodeDumpString does not write but the reader has
    // to accept.
    const std::vector<std::string> specs{
        R"({"kind": "key", "secret": ")" + secret + R"(", "time": 1700000000, "flag": "label=%C3%A9%20x"})",
        R"({"kind": "key", "secret": ")" + secret + R"(", "compressed": false, "time": 86400, "flag": "reserve=1"})",
        R"({"kind": "script", "script": "5187", "time": null})",
        R"({"kind": "script", "script": "51", "time": 1600000000})",
    };
    std::string input;
    for (const std::string& spec : specs) input += spec + "\n";
    const std::vector<std::string> written = Model("--write", input);
    ASSERT_EQ(written.size(), specs.size());

    // A line that is no key fails the check and yields an empty entry, where std::get would throw
    // and end the test.
    const auto key_entry = [](const std::string& line) {
        DumpLine entry = ReadDumpLine(line);
        EXPECT_TRUE(std::holds_alternative<DumpKeyEntry>(entry)) << line;
        return std::holds_alternative<DumpKeyEntry>(entry) ? std::get<DumpKeyEntry>(entry) : DumpKeyEntry{};
    };
    DumpKeyEntry first = key_entry(written[0]);
    EXPECT_TRUE(first.key == key);
    EXPECT_EQ(first.time, 1700000000);
    EXPECT_TRUE(first.has_label);
    EXPECT_EQ(first.label, "\xc3\xa9 x");
    DumpKeyEntry second = key_entry(written[1]);
    EXPECT_FALSE(second.key.IsCompressed());
    EXPECT_EQ(second.time, 86400);
    EXPECT_FALSE(second.has_label);
    EXPECT_EQ(std::get<DumpScriptEntry>(ReadDumpLine(written[2])).time, 0);
    EXPECT_EQ(std::get<DumpScriptEntry>(ReadDumpLine(written[3])).script, CScript() << OP_1);
    EXPECT_EQ(std::get<DumpScriptEntry>(ReadDumpLine(written[3])).time, 1600000000);

    // A CR LF file reads as the LF one.
    DumpKeyEntry crlf = key_entry(written[0] + "\r\n");
    EXPECT_EQ(crlf.time, 1700000000);
    EXPECT_EQ(crlf.label, first.label);

    const std::string wif = EncodeSecret(key);
    // Key and time only: labelled with the empty label.
    DumpKeyEntry bare = key_entry(wif + " 2020-01-01T00:00:00Z");
    EXPECT_TRUE(bare.has_label);
    EXPECT_EQ(bare.label, "");
    EXPECT_EQ(bare.time, 1577836800);
    // Two spaces: an empty time field; a bad time: 0; a later label wins; nothing
    // after "#" counts.
    EXPECT_EQ(key_entry(wif + "  2020-01-01T00:00:00Z").time, 0);
    EXPECT_EQ(key_entry(wif + " yesterday change=1").time, 0);
    EXPECT_EQ(key_entry(wif + " 1969-12-31T23:59:59Z").time, 0);
    EXPECT_EQ(key_entry(wif + " 0 change=1 label=a label=b").label, "b");
    EXPECT_TRUE(key_entry(wif + " 0 change=1 label=a").has_label);
    EXPECT_TRUE(key_entry(wif + " 0 # change=1").has_label);
    // change=1 clears the label and a later inactivehdseed=1 does not bring it back, though an
    // explicit label=a after change=1 does.
    EXPECT_FALSE(key_entry(wif + " 0 hdseed=1 change=1 inactivehdseed=1").has_label);

    // Nothing: a tab is no separator, one field, comments, empty lines, a key of
    // the main network (not hex either), odd-length hex.
    SelectParams(CBaseChainParams::MAIN);
    // Encoded while the main network is selected to get its prefix. Regtest is restored before a
    // line is read, since the reader goes by the selected network too.
    const std::string main_wif = EncodeSecret(key);
    SelectParams(CBaseChainParams::REGTEST);
    for (const std::string& line : {wif + "\t2020-01-01T00:00:00Z", wif, std::string("# ") + wif + " 0",
                                    std::string(""), std::string("\r"), main_wif + " 0", std::string("515 0")}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(ReadDumpLine(line))) << line;
    }
    // The model reads the same lines the same way.
    const std::vector<std::string> model = Model("--read", wif + "\t0\n" + main_wif + " 0\n" + wif + "  x\r\n");
    ASSERT_EQ(model.size(), 1u);
    EXPECT_EQ(Json(model[0])["time"].get_int64(), 0);
}

TEST_F(DumpFormat, FileReaderTakesEachKeyAndScriptOnce)
{
    const std::string a = EncodeSecret(Key(3));
    const std::string b = EncodeSecret(Key(4));
    std::string text;
    // Key a three times (times 300, 100, 200; labels x, none, y), key b once, the
    // script 51 twice (times 0 and 50), a line too long to look at that would
    // otherwise be key b again, and a last line without its line end.
    text += a + " 1970-01-01T00:05:00Z label=x # addr=1\n";
    text += b + " 1970-01-01T00:00:10Z change=1\r\n";
    text += a + " 1970-01-01T00:01:40Z reserve=1\n";
    text += "51 0 script=1\n";
    text += b + " 0 label=long " + std::string(MAX_DUMP_LINE, 'z') + "\n";
    text += "51 1970-01-01T00:00:50Z script=1\n";
    text += a + " 1970-01-01T00:03:20Z label=y";

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    std::rewind(file);
    std::vector<DumpImportKey> keys;
    std::vector<DumpImportScript> scripts;
    uint64_t last_progress = 0;
    // Progress counts bytes and may not go back; it must end at the full size, so the over-long
    // line and the unfinished last line count too.
    ASSERT_TRUE(ReadDumpFile(file, keys, scripts, [&](uint64_t read) {
        EXPECT_GE(read, last_progress);
        last_progress = read;
    }));
    std::fclose(file);
    EXPECT_EQ(last_progress, text.size());

    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0].entry.key == Key(3));
    // time stays that of the first line, 300, while earliest is the lowest, 100. The last label
    // wins, and the reserve=1 line between does not remove it.
    EXPECT_EQ(keys[0].entry.time, 300);
    EXPECT_EQ(keys[0].earliest, 100);
    EXPECT_TRUE(keys[0].entry.has_label);
    EXPECT_EQ(keys[0].entry.label, "y");
    EXPECT_TRUE(keys[1].entry.key == Key(4));
    EXPECT_EQ(keys[1].entry.time, 10);
    EXPECT_FALSE(keys[1].entry.has_label);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].entry.script, CScript() << OP_1);
    EXPECT_EQ(scripts[0].entry.time, 0);
    // Time 0 counts as unknown: from 0 and 50 the earliest is 50, not the plain minimum.
    EXPECT_EQ(scripts[0].earliest, 50);
}

TEST_F(DumpFormat, NewFilesAreOwnerOnlyNeverReplaceAndVanishWhenAWriteFails)
{
    TempDir dir;
    const std::filesystem::path path = dir.path() / "dump.txt";
    ASSERT_EQ(WriteNewDumpFile(fs::path(path.string()), SecureString("keys\n")), DumpFileResult::OK);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(WriteNewDumpFile(fs::path(path.string()), SecureString("other\n")), DumpFileResult::EXISTS);
    std::ifstream in(path);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keys");
    // A dangling link is not followed.
    const std::filesystem::path link = dir.path() / "link";
    // The link's target does not exist, so an open that followed the link would create it.
    std::filesystem::create_symlink(dir.path() / "target", link);
    EXPECT_EQ(WriteNewDumpFile(fs::path(link.string()), SecureString("x")), DumpFileResult::EXISTS);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "target"));
    EXPECT_EQ(WriteNewDumpFile(fs::path((dir.path() / "none" / "dump.txt").string()), SecureString("x")),
              DumpFileResult::OPEN_FAILED);

    // A file-size limit makes the write fail part way, as a full disk would; in a
    // child, so the limit binds nobody else.
    const std::filesystem::path cut = dir.path() / "cut.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGXFSZ kills the process by default; ignored, it leaves the write to return an error
        // that can be reported.
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 100000 bytes run into the limit after 4096, when the file already exists. _exit skips
        // exit handlers and the flushing of buffers copied from the parent, and carries the
        // verdict as exit code.
        const DumpFileResult result = WriteNewDumpFile(fs::path(cut.string()), SecureString(100000, 'k'));
        ::_exit(result == DumpFileResult::WRITE_FAILED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The part already written could hold private keys, so a failed write has to remove the file.
    EXPECT_FALSE(std::filesystem::exists(cut));
}

} // namespace
} // namespace test
