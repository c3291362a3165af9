/*
 * Writes the input to a file, reads it with util::ReadSettings and, if that succeeds, compares the
 * values with those from a written and reread copy. Both files sit in the process's scratch
 * directory and are reused by every input.
 */
#include <test/fuzz/fuzz.h>
#include <test/fuzz/scratch_dir.h>

#include <util/settings.h>

#include <cassert>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {
const std::filesystem::path& FuzzDir() { return fuzz_files::ScratchDir(); }
} // namespace

// Any bytes as a settings file: reading never throws, and whatever reads cleanly
// survives a write and a second read unchanged.
FUZZ_TARGET(settings_file)
{
    const auto in_path = FuzzDir() / "in.json";
    const auto out_path = FuzzDir() / "out.json";
    {
        // Truncation drops the previous input's bytes. The enclosing block closes the stream, so
        // the data is flushed before ReadSettings opens the file.
        std::ofstream out(in_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    }
    std::map<std::string, util::SettingsValue> values;
    std::vector<std::string> errors;
    const bool ok = util::ReadSettings(fs::path(in_path.string()), values, errors);
    assert(ok == errors.empty());
    // A rejected file is a valid outcome, provided it left an error message.
    if (!ok) return;

    assert(util::WriteSettings(fs::path(out_path.string()), values, errors));
    std::map<std::string, util::SettingsValue> again;
    assert(util::ReadSettings(fs::path(out_path.string()), again, errors));
    // Equal sizes plus every key found means neither map has extra keys; values are compared as
    // JSON text.
    assert(again.size() == values.size());
    for (const auto& [key, value] : values) {
        assert(again.count(key) && again.at(key).write() == value.write());
    }
}
