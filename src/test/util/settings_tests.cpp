/*
 * Checks how layered settings are merged into one value or a list, and how a settings map is
 * written to and read back from a JSON file. The merge checks run from a table: texts go through
 * Json into a fresh util::Settings, the lookup functions are called, and their output goes back
 * through Quoted to be compared as text. The file checks write into temporary directories and
 * compare bytes, parsed values, error lists and permission bits. The test bodies keep their own
 * state, apart from the process umask, which one of them changes and restores.
 */
#include <util/settings.h>

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Values are written as JSON with single quotes for readability: 'a' is the text a,
// false a negation.
util::SettingsValue Json(std::string text)
{
    // Every single quote is replaced, so a text with an apostrophe inside a string can't be
    // expressed here.
    for (char& c : text) {
        if (c == '\'') c = '"';
    }
    util::SettingsValue value;
    // EXPECT rather than ASSERT, because a function that returns a value can't use ASSERT's bare
    // return. A bad text is reported and the caller still gets a value.
    EXPECT_TRUE(value.read(text)) << text;
    return value;
}

// Keeps the order of the texts, which the merge rules depend on: the same values in another order
// can give another result.
std::vector<util::SettingsValue> JsonList(const std::vector<std::string>& texts)
{
    std::vector<util::SettingsValue> values;
    for (const auto& t : texts) values.push_back(Json(t));
    return values;
}

fs::path FsPath(const std::filesystem::path& path) { return fs::path(path.string()); }

// Reverses the quoting done by Json, so that expected results can be written in the same
// single-quoted style as the inputs. It works on the written JSON text, not on values.
std::string Quoted(std::string text)
{
    for (char& c : text) {
        if (c == '"') c = '\'';
    }
    return text;
}

// One row of the merge table. An unset optional or an empty vector means that the layer has no
// entry for the option at all, which is different from an entry holding false.
struct MergeCase {
    const char* what;
    std::string section;
    std::optional<std::string> forced;
    std::vector<std::string> command_line;
    std::optional<std::string> rw;
    std::vector<std::string> network; // the ro_config section named "test"
    std::vector<std::string> default_section;
    // Passed to both lookups, but not to OnlyHasDefaultSectionSetting. A row can therefore expect
    // null as its setting and still expect only_default to be true.
    bool ignore_default;
    // Affects the single-value lookup alone; the list lookup has no such parameter. That is why a
    // chain-name row can expect '0' as the setting beside an empty list.
    bool chain_name;
    std::string setting;  // GetSetting, compact JSON with single quotes
    std::string list;     // GetSettingsList as a JSON array
    // Negated values don't count as present: network 'a', false with default 'd' gives true, while
    // default 'd', false with nothing else gives false.
    bool only_default;    // OnlyHasDefaultSectionSetting
};

// Within a layer, the last command-line value wins but the first configuration value does, counted
// after the last negation. Network 'a', false, 'b', 'c' leaves 'b', 'c', so the setting is 'b' and
// the list continues with the default section's 'd'. In chain-name rows the last configuration
// value wins instead: '0', '1' gives '1'. A forced value drops the command line from the list, but
// not the configuration layers.
const MergeCase MERGE_CASES[] = {
    // what                                   section forced  command line            rw          network section          default       ign    chain  setting  list                only-default
    {"forced outranks every layer",           "test", "'x'",  {"'1'"},                "'2'",      {"'a'"},                 {"'b'"},      false, false, "'x'",   "['x','a','b']",    false},
    {"last command-line value wins",          "test", {},     {"'1'", "'2'"},         {},         {},                      {},           false, false, "'2'",   "['1','2']",        false},
    {"command-line negation last",            "test", {},     {"'1'", "false"},       {},         {"'3'"},                 {},           false, false, "false", "[]",               false},
    {"value after a negation",                "test", {},     {"false", "'3'"},       {},         {},                      {},           false, false, "'3'",   "['3']",            false},
    {"command line over settings file",       "test", {},     {"'1'"},                "'2'",      {},                      {},           false, false, "'1'",   "['1','2']",        false},
    {"settings file over configuration",      "test", {},     {},                     "'s'",      {"'a'"},                 {"'b'"},      false, false, "'s'",   "['s','a','b']",    false},
    {"settings-file false is a negation",     "test", {},     {},                     "false",    {"'a'"},                 {"'b'"},      false, false, "false", "[]",               false},
    {"settings-file array",                   "test", {},     {},                     "['p','q']",{},                      {},           false, false, "['p','q']", "['p','q']",    false},
    {"settings-file number",                  "test", {},     {},                     "7",        {"'a'"},                 {},           false, false, "7",     "[7,'a']",          false},
    {"first network value wins",              "test", {},     {},                     {},         {"'a'", "'b'"},          {"'d'"},      false, false, "'a'",   "['a','b','d']",    false},
    {"first value after the last negation",   "test", {},     {},                     {},         {"'a'", "false", "'b'", "'c'"}, {"'d'"}, false, false, "'b'", "['b','c','d']",    false},
    {"network negation hides default",        "test", {},     {},                     {},         {"'a'", "false"},        {"'d'"},      false, false, "false", "[]",               true},
    {"default section alone",                 "test", {},     {},                     {},         {},                      {"'a'", "false", "'b'", "'c'"}, false, false, "'b'", "['b','c']", true},
    {"no section: network section unused",    "",     {},     {},                     {},         {"'n'"},                 {"'d'"},      false, false, "'d'",   "['d']",            true},
    {"other section: network section unused", "main", {},     {},                     {},         {"'n'"},                 {},           false, false, "null",  "[]",               false},
    {"nothing anywhere",                      "test", {},     {},                     {},         {},                      {},           false, false, "null",  "[]",               false},
    {"network-only: default value ignored",   "test", {},     {},                     {},         {},                      {"'d'"},      true,  false, "null",  "[]",               true},
    {"network-only: default negation counts", "test", {},     {},                     {},         {},                      {"'d'", "false"}, true, false, "false", "[]",             false},
    {"network-only: network value used",      "test", {},     {},                     {},         {"'n'"},                 {"'d'"},      true,  false, "'n'",   "['n']",            false},
    {"chain name: negation never decides",    "",     {},     {"false"},              {},         {},                      {"'1'"},      false, true,  "'1'",   "[]",               true},
    {"chain name: last configuration value",  "",     {},     {},                     {},         {},                      {"'0'", "'1'"}, false, true, "'1'",  "['0','1']",        true},
    {"chain name: negated layer skipped",     "",     {},     {"'1'", "false"},       "false",    {},                      {"'0'"},      false, true,  "'0'",   "[]",               true},
    // The list examples: layers concatenate; a negation ends the collection for the
    // layers below, except that the configuration layers are revived unless a
    // higher layer ended in a negation while nothing had been collected.
    {"list: layers concatenate",              "test", {},     {"'1'", "'2'"},         {},         {"'3'"},                 {},           false, false, "'2'",   "['1','2','3']",    false},
    {"list: negation alone ends it",          "test", {},     {"false"},              {},         {"'3'"},                 {},           false, false, "false", "[]",               false},
    {"list: negation then value",             "test", {},     {"false", "'2'"},       "'s'",      {"'3'"},                 {},           false, false, "'2'",   "['2','3']",        false},
    {"list: forced then configuration",       "test", "'x'",  {"'1'"},                {},         {"'3'"},                 {},           false, false, "'x'",   "['x','3']",        false},
    {"list: network negation, default kept",  "test", {},     {"'c'"},                {},         {"'a'", "false", "'b'"}, {"'d'"},      false, false, "'c'",   "['c','b','d']",    false},
    {"list: default skipped for network-only","test", {},     {"'c'"},                {},         {},                      {"'d'"},      true,  false, "'c'",   "['c']",            false},
};

} // namespace

TEST(SettingsMergeTest, LayersNegationsAndSections)
{
    // Settings are rebuilt for each row, so no layer carries over from the row before.
    for (const MergeCase& c : MERGE_CASES) {
        SCOPED_TRACE(c.what);
        util::Settings settings;
        if (c.forced) settings.forced_settings["foo"] = Json(*c.forced);
        // The emptiness test keeps the key out of the map, so the row covers an absent option
        // rather than one with an empty value list.
        if (!c.command_line.empty()) settings.command_line_options["foo"] = JsonList(c.command_line);
        if (c.rw) settings.rw_settings["foo"] = Json(*c.rw);
        // The values are filed under "test" whatever section the row asks for. Rows with section
        // "main" or "" use this to show that an unselected network section is not consulted.
        if (!c.network.empty()) settings.ro_config["test"]["foo"] = JsonList(c.network);
        // The empty section name is the key of the default section.
        if (!c.default_section.empty()) settings.ro_config[""]["foo"] = JsonList(c.default_section);
        // Values of other options and sections must not leak in.
        settings.command_line_options["foobar"] = JsonList({"'other'"});
        // No row selects "regtest", so 'other' showing up in a result means that the wrong section
        // was read.
        settings.ro_config["regtest"]["foo"] = JsonList({"'other'"});

        EXPECT_EQ(Quoted(util::GetSetting(settings, c.section, "foo", c.ignore_default, c.chain_name).write()), c.setting);
        // Typed as an array from the start, so that an empty result is written as [] like the
        // expected text.
        util::SettingsValue list(util::SettingsValue::VARR);
        for (const auto& v : util::GetSettingsList(settings, c.section, "foo", c.ignore_default)) list.push_back(v);
        EXPECT_EQ(Quoted(list.write()), c.list);
        EXPECT_EQ(util::OnlyHasDefaultSectionSetting(settings, c.section, "foo"), c.only_default);
    }
}

TEST(SettingsSpanTest, NegationsSplitTheValues)
{
    // The false at index 1 is the last negation, so negated() is 2, counting 'a' and the false
    // itself. The live part is indexes 2 to 4, including the true.
    const std::vector<util::SettingsValue> values = JsonList({"'a'", "false", "'b'", "true", "'c'"});
    const util::SettingsSpan span(values);
    EXPECT_EQ(span.negated(), 2u);
    // Comparing addresses shows that the span points into the vector instead of copying it, so the
    // vector has to outlive the span.
    EXPECT_EQ(span.begin(), values.data() + 2);
    EXPECT_EQ(span.end(), values.data() + 5);
    EXPECT_FALSE(span.empty());
    EXPECT_FALSE(span.last_negated()); // true is a double negative, not a negation

    const std::vector<util::SettingsValue> negated = JsonList({"'a'", "false"});
    // With the negation last, negated() covers both values and nothing is left, so begin and end
    // meet.
    EXPECT_TRUE(util::SettingsSpan(negated).empty());
    EXPECT_TRUE(util::SettingsSpan(negated).last_negated());
    EXPECT_EQ(util::SettingsSpan(negated).begin(), util::SettingsSpan(negated).end());
    EXPECT_TRUE(util::SettingsSpan().empty());
    EXPECT_EQ(util::SettingsSpan().negated(), 0u);
    // A span can also be built over a single value, which is treated as a list of one.
    const util::SettingsValue one{"x"};
    EXPECT_EQ(util::SettingsSpan(one).size, 1u);
}

namespace {

// Returns the exact bytes that WriteSettings produces. The text is returned by value, so it
// doesn't depend on the temporary directory, which is local to the call.
std::string WriteToText(const std::map<std::string, util::SettingsValue>& values)
{
    test::TempDir dir;
    const auto path = dir.path() / "settings.json";
    std::vector<std::string> errors;
    EXPECT_TRUE(util::WriteSettings(FsPath(path), values, errors));
    EXPECT_TRUE(errors.empty());
    return test::ReadFileToString(path);
}

// Opening the stream truncates an existing file, so a path can be reused between cases. Binary
// mode keeps \r\n as given, and the stream's destructor flushes and closes the file before the
// caller reads it.
void WriteFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

} // namespace

// The layout is pinned byte for byte: top-level keys are indented by four spaces, the outer
// closing brace by three, and the file ends with a newline. Only the top level is sorted, since it
// comes from a std::map: "B" (0x42) precedes "a" (0x61), while the nested "x" stays before "n" as
// in the input. Empty containers still take two lines, and -1.50 keeps its trailing zero.
TEST(SettingsFileTest, ExactLayout)
{
    EXPECT_EQ(WriteToText({}), "{\n   }\n");
    EXPECT_EQ(WriteToText({{"wallet", Json("['w1','w2']")}}),
              "{\n"
              "    \"wallet\": [\n"
              "     \"w1\",\n"
              "     \"w2\"\n"
              "    ]\n"
              "   }\n");
    // Keys in ascending byte order whatever the insertion order; one more space per level.
    EXPECT_EQ(WriteToText({{"b", Json("{'x':{'y':[]},'n':-1.50}")}, {"a", Json("true")}, {"c", Json("null")}, {"B", Json("'t'")}}),
              "{\n"
              "    \"B\": \"t\",\n"
              "    \"a\": true,\n"
              "    \"b\": {\n"
              "     \"x\": {\n"
              "      \"y\": [\n"
              "      ]\n"
              "     },\n"
              "     \"n\": -1.50\n"
              "    },\n"
              "    \"c\": null\n"
              "   }\n");
}

TEST(SettingsFileTest, RoundTripMatchesPythonJson)
{
    // Texts that need escaping, non-ASCII text, and numbers kept as written.
    const std::string source = R"({"quote\"back\\slash": "tab\there\nnl\u0001ctl", "umlaut": "gr\u00fc\u00dfe \u20ac \ud83d\ude00",
        "nums": [0, -7, 1e300, 0.000001, 12345678901234567890], "nested": {"k": [true, false, null, {}]}, "": ""})";
    const util::SettingsValue doc = Json(source);
    std::map<std::string, util::SettingsValue> values;
    // getKeys() and getValues() run in parallel, so one index pairs a key with its value. Copying
    // into the map sorts the keys, and the written file may order them differently from the
    // source.
    for (size_t i = 0; i < doc.size(); ++i) values[doc.getKeys()[i]] = doc.getValues()[i];

    test::TempDir dir;
    const auto path = dir.path() / "settings.json";
    const auto expected_path = dir.path() / "expected.json";
    // The untouched source text is the reference, so a mistake shared by this library's reader and
    // writer can still show up.
    WriteFile(expected_path, source);
    std::vector<std::string> errors;
    ASSERT_TRUE(util::WriteSettings(FsPath(path), values, errors));

    // Python's json module, an independent parser, must read the same data back.
    int status = -1;
    // The script uses double quotes inside because the shell receives it in single quotes.
    // Python's == on dicts ignores key order, which the sorting requires, but it also treats 1 and
    // 1.0 as equal. Its integers are exact, so 12345678901234567890 would differ if it had been
    // rounded through a double.
    const std::string out = test::RunCommand(test::Python3() + " -c 'import json,sys; a=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
                                             "b=json.load(open(sys.argv[2], encoding=\"utf-8\")); print(a == b)' " +
                                                 path.string() + " " + expected_path.string(),
                                             &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "True\n");

    std::map<std::string, util::SettingsValue> read;
    ASSERT_TRUE(util::ReadSettings(FsPath(path), read, errors)) << (errors.empty() ? "" : errors[0]);
    // Equal sizes together with each key being found below mean that the two key sets are the
    // same.
    ASSERT_EQ(read.size(), values.size());
    for (const auto& [key, value] : values) {
        // Checked before operator[], which would insert a null value for a missing key.
        ASSERT_TRUE(read.count(key)) << key;
        // Compares written text, which is stricter than Python's numeric equality: 1 and 1.0 would
        // differ here.
        EXPECT_EQ(read[key].write(), value.write()) << key;
    }
}

TEST(SettingsFileTest, ReadResultsAndErrors)
{
    test::TempDir dir;
    const auto path = dir.path() / "settings.json";
    const std::string p = path.string();
    struct Case {
        const char* content;
        bool ok;
        // Compared as a whole, so order and number matter: a key that appears three times gives
        // two errors, one for each repeat.
        std::vector<std::string> errors;
        std::vector<std::string> keys; // what ends up in values, in order
    };
    // An empty or blank file is an error, unlike an absent one. Whitespace around the object is
    // accepted, but a second value after it is not. Syntax errors and non-objects leave no values,
    // whereas duplicates fail and still deliver the keys.
    const Case cases[] = {
        {"", false, {"Unable to parse settings file " + p}, {}},
        {"   \n", false, {"Unable to parse settings file " + p}, {}},
        {"[]", false, {"Found non-object value [] in settings file " + p}, {}},
        {"\"text\"\n", false, {"Found non-object value \"text\" in settings file " + p}, {}},
        {"{\"a\": 1} {}", false, {"Unable to parse settings file " + p}, {}},
        {"{\"a\": [1,}", false, {"Unable to parse settings file " + p}, {}},
        {"{}", true, {}, {}},
        {" \t\r\n{\"b\": 1, \"a\": \"x\"}\r\n ", true, {}, {"a", "b"}},
        {"{\"a\": 1, \"b\": 2, \"a\": 3, \"a\": 4}", false,
         {"Found duplicate key a in settings file " + p, "Found duplicate key a in settings file " + p}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(path, c.content);
        // Both outputs start with leftover content, to show that ReadSettings clears them even
        // when it fails.
        std::map<std::string, util::SettingsValue> values{{"stale", {}}};
        std::vector<std::string> errors{"stale"};
        EXPECT_EQ(util::ReadSettings(FsPath(path), values, errors), c.ok);
        EXPECT_EQ(errors, c.errors);
        std::vector<std::string> keys;
        for (const auto& kv : values) keys.push_back(kv.first);
        EXPECT_EQ(keys, c.keys);
    }
    // A duplicate keeps the first value.
    WriteFile(path, "{\"a\": 1, \"a\": 2}");
    std::map<std::string, util::SettingsValue> values;
    std::vector<std::string> errors;
    EXPECT_FALSE(util::ReadSettings(FsPath(path), values, errors));
    // The loop above compares keys alone, so the surviving value is checked here. If "a" were
    // missing, operator[] would insert a null and the comparison would fail.
    EXPECT_EQ(values["a"].write(), "1");
}

TEST(SettingsFileTest, AbsentFileIsEmptyAndUnreadableFileFails)
{
    test::TempDir dir;
    std::map<std::string, util::SettingsValue> values{{"stale", {}}};
    std::vector<std::string> errors{"stale"};
    // A missing file counts as success with no settings, and it still clears what the caller had
    // in both outputs.
    EXPECT_TRUE(util::ReadSettings(FsPath(dir.path() / "missing.json"), values, errors));
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(errors.empty());

    // A directory in the file's place exists but cannot be read as a file.
    const auto path = dir.path() / "settings.json";
    std::filesystem::create_directory(path);
    EXPECT_FALSE(util::ReadSettings(FsPath(path), values, errors));
    // The earlier successful read left the list empty, so this must be the one error reported.
    EXPECT_EQ(errors, std::vector<std::string>{"Failed reading settings file " + path.string()});
}

// The file names the wallets: owner-only under any umask, an older file too.
TEST(SettingsFileTest, WrittenFileIsOwnerOnly)
{
    test::TempDir dir;
    const auto path = dir.path() / "settings.json";
    const auto older = dir.path() / "older.json";
    WriteFile(older, "{}");
    // Starts out readable by group and others, so a result of 600 shows that rewriting narrows the
    // mode of an existing file.
    std::filesystem::permissions(older, std::filesystem::perms(0644));
    // A umask of 022 removes only write access for group and others, so an ordinary create with
    // 0666 would end up as 0644. The umask belongs to the whole process and has to be put back.
    const mode_t old_umask = ::umask(022);
    std::vector<std::string> errors;
    const bool written = util::WriteSettings(FsPath(path), {{"wallet", util::SettingsValue("w")}}, errors);
    const bool rewritten = util::WriteSettings(FsPath(older), {}, errors);
    ::umask(old_umask);
    // Asserted only after the umask is restored, because a failing ASSERT returns at once and
    // would leave 022 in force for later tests.
    ASSERT_TRUE(written && rewritten);
    // stat prints one octal mode per line in argument order, so the new file comes first and the
    // older one second.
    EXPECT_EQ(test::RunCommand("stat -c %a '" + path.string() + "' '" + older.string() + "'"), "600\n600\n");
    // Taken before the write as the value to compare with. For a path that doesn't exist, status()
    // reports a not-found type instead of throwing, so it can come before the exists check.
    const std::filesystem::perms dev_full = std::filesystem::status("/dev/full").permissions();
    // A device under the name is written to, its modes left alone.
    if (std::filesystem::exists("/dev/full")) {
        // The result is ignored because writing to this device fails; only its permissions matter
        // here.
        util::WriteSettings("/dev/full", {}, errors);
        EXPECT_EQ(std::filesystem::status("/dev/full").permissions(), dev_full);
    }
}

TEST(SettingsFileTest, WriteFailuresAreReported)
{
    test::TempDir dir;
    // Unlike ReadSettings, WriteSettings adds to the caller's error list, so the earlier entry
    // must still come first.
    std::vector<std::string> errors{"earlier"};
    const auto missing_dir = dir.path() / "no-such-dir" / "settings.json";
    // The parent directory is not created on demand, so the open fails.
    EXPECT_FALSE(util::WriteSettings(FsPath(missing_dir), {}, errors));
    EXPECT_EQ(errors, (std::vector<std::string>{"earlier", "Error: Unable to open settings file " + missing_dir.string() + " for writing"}));

    // /dev/full accepts the open and fails every write: a small file fails when the
    // buffer is flushed on close, a large one while it is being written.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The sizes are 1 byte and 1 << 20, or 1048576 bytes, one for each way of failing.
    for (const size_t size : {size_t{1}, size_t{1} << 20}) {
        // Needed because errors are appended: without it, messages from the steps before would
        // break the exact comparison.
        errors.clear();
        EXPECT_FALSE(util::WriteSettings("/dev/full", {{"a", util::SettingsValue(std::string(size, 'x'))}}, errors));
        // Both ways of failing must give the same single message, with no second one added on
        // close.
        EXPECT_EQ(errors, std::vector<std::string>{"Failed writing settings file /dev/full"});
    }
}
