#ifndef ZELNO_UTIL_SETTINGS_H
#define ZELNO_UTIL_SETTINGS_H

#include <fs.h>

#include <univalue.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace util {

/** One option value. A text is an ordinary value; false is a negation (-nofoo,
 *  nofoo=1 in a configuration file, false in the settings file); true is a double
 *  negative (-nofoo=0) or a JSON true. Numbers, arrays and objects come only from the
 *  settings file. Null means "no value". */
using SettingsValue = UniValue;

/** Every option value, in four layers listed here from highest to lowest precedence.
 *  Option names carry no leading "-". All maps order their keys byte-wise. */
struct Settings {
    //! Values set by code (ForceSetArg, SoftSetArg): one per option.
    std::map<std::string, SettingsValue> forced_settings;
    //! Command-line values, in command-line order.
    std::map<std::string, std::vector<SettingsValue>> command_line_options;
    //! Contents of the read-write settings file.
    std::map<std::string, SettingsValue> rw_settings;
    //! Configuration-file values per section ("" is the default section, else a
    //! chain name), in file order.
    std::map<std::string, std::map<std::string, std::vector<SettingsValue>>> ro_config;
};

/** The effective value of option `name`: the first layer that gives one wins, in the
 *  order forced, command line, settings file, the `section` of the configuration
 *  files (when `section` is not empty), their default section. Within the command
 *  line the last occurrence wins; within a configuration section the first value
 *  after the last negation wins. A layer whose last value is a negation gives false.
 *
 *  ignore_default_section_config: skip the default section unless its last value is
 *  a negation (network-only options on a network other than the main one).
 *  get_chain_name: negations never decide, so a layer ending in one is skipped, and
 *  every layer gives its last value.
 *
 *  Returns null when no layer gives a value. */
SettingsValue GetSetting(const Settings& settings, const std::string& section, const std::string& name,
                         bool ignore_default_section_config, bool get_chain_name);

/** Every value of option `name` in precedence order, each layer's values after its
 *  last negation; a JSON array contributes its elements. A layer holding a negation,
 *  and the forced layer, end the collection for the layers below, except that the
 *  two configuration layers are still added unless a higher layer ended in a
 *  negation while nothing had been collected. With ignore_default_section_config the
 *  default section is left out entirely. */
std::vector<SettingsValue> GetSettingsList(const Settings& settings, const std::string& section,
                                           const std::string& name, bool ignore_default_section_config);

/** True when only the default configuration section holds a value of `name` after
 *  its last negation: no other layer (of `section`) has one. */
bool OnlyHasDefaultSectionSetting(const Settings& settings, const std::string& section, const std::string& name);

/** Reads a settings file into `values` (cleared first). An absent file is an empty
 *  one and gives true. Otherwise false, with messages appended to `errors` (cleared
 *  first), when the file cannot be opened or read, is not one JSON value, is not an
 *  object, or repeats a key (the first value of a repeated key is kept in `values`).
 *  Never throws for bad file contents. */
bool ReadSettings(const fs::path& path, std::map<std::string, SettingsValue>& values, std::vector<std::string>& errors);

/** Writes `values` to `path` (truncating it) as one JSON object in key order: pretty
 *  printed with a top-level key indent of four spaces, one more space per deeper
 *  level, the closing brace at three spaces, and one final "\n". Returns true only
 *  when every byte reached the file and it closed cleanly; otherwise false with a
 *  message appended to `errors` (`errors` is not cleared). The file may then hold a
 *  partial write: callers that must keep the old contents write to a temporary name
 *  and rename it. */
bool WriteSettings(const fs::path& path, const std::map<std::string, SettingsValue>& values, std::vector<std::string>& errors);

/** A read-only view of consecutive values of one option: all values of a vector, or a
 *  single value. Valid only while the viewed values are unchanged. */
struct SettingsSpan {
    explicit SettingsSpan() = default;
    explicit SettingsSpan(const SettingsValue& value) noexcept : SettingsSpan(&value, 1) {}
    explicit SettingsSpan(const SettingsValue* data, size_t size) noexcept : data(data), size(size) {}
    explicit SettingsSpan(const std::vector<SettingsValue>& values) noexcept;

    //! First value after the last negation.
    const SettingsValue* begin() const;
    const SettingsValue* end() const;
    //! No value after the last negation (no values at all, or the last one is a negation).
    bool empty() const;
    //! The last value is a negation.
    bool last_negated() const;
    //! Count of leading values cancelled by the last negation (0 when there is none).
    size_t negated() const;

    const SettingsValue* data = nullptr;
    size_t size = 0;
};

/** Pointer to the value mapped to `key`, or nullptr; const when `map` is const. */
template <typename Map, typename Key>
auto FindKey(Map&& map, Key&& key) -> decltype(&map.at(key))
{
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

} // namespace util

#endif // ZELNO_UTIL_SETTINGS_H
