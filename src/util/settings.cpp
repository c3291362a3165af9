#include <util/settings.h>

#include <util/strprintf.h>

#include <fstream>
#include <system_error>

namespace util {
namespace {

namespace stdfs = std::filesystem;

//! The layers of a setting, in precedence order.
enum Source {
    FORCED,
    COMMAND_LINE,
    RW_SETTINGS,
    CONFIG_FILE_NETWORK_SECTION,
    CONFIG_FILE_DEFAULT_SECTION,
};

//! Calls fn(span, source) for each layer that holds `name`, highest precedence first.
template <typename Fn>
void MergeSettings(const Settings& settings, const std::string& section, const std::string& name, Fn&& fn)
{
    if (const auto* value = FindKey(settings.forced_settings, name)) {
        fn(SettingsSpan(*value), Source::FORCED);
    }
    if (const auto* values = FindKey(settings.command_line_options, name)) {
        fn(SettingsSpan(*values), Source::COMMAND_LINE);
    }
    if (const auto* value = FindKey(settings.rw_settings, name)) {
        fn(SettingsSpan(*value), Source::RW_SETTINGS);
    }
    if (!section.empty()) {
        if (const auto* map = FindKey(settings.ro_config, section)) {
            if (const auto* values = FindKey(*map, name)) {
                fn(SettingsSpan(*values), Source::CONFIG_FILE_NETWORK_SECTION);
            }
        }
    }
    if (const auto* map = FindKey(settings.ro_config, std::string{})) {
        if (const auto* values = FindKey(*map, name)) {
            fn(SettingsSpan(*values), Source::CONFIG_FILE_DEFAULT_SECTION);
        }
    }
}

bool IsConfigSource(Source source)
{
    return source == Source::CONFIG_FILE_NETWORK_SECTION || source == Source::CONFIG_FILE_DEFAULT_SECTION;
}

std::string PathText(const stdfs::path& path) { return path.string(); }

} // namespace

SettingsValue GetSetting(const Settings& settings, const std::string& section, const std::string& name,
                         bool ignore_default_section_config, bool get_chain_name)
{
    SettingsValue result;
    bool done = false;
    MergeSettings(settings, section, name, [&](SettingsSpan span, Source source) {
        const bool last_negated = span.last_negated();
        if (done) return;
        // A negation in the default section still cancels a network-only option.
        if (ignore_default_section_config && source == Source::CONFIG_FILE_DEFAULT_SECTION && !last_negated) return;
        if (get_chain_name && last_negated) return;
        if (!span.empty()) {
            const bool first_wins = IsConfigSource(source) && !get_chain_name;
            result = first_wins ? *span.begin() : *(span.end() - 1);
            done = true;
        } else if (last_negated) {
            result = false;
            done = true;
        }
    });
    return result;
}

std::vector<SettingsValue> GetSettingsList(const Settings& settings, const std::string& section,
                                           const std::string& name, bool ignore_default_section_config)
{
    std::vector<SettingsValue> result;
    bool done = false;
    bool negated_while_empty = false;
    MergeSettings(settings, section, name, [&](SettingsSpan span, Source source) {
        // Configuration values still count below a higher layer, unless that layer
        // negated the option before anything was collected.
        const bool revived = IsConfigSource(source) && !negated_while_empty;
        if (ignore_default_section_config && source == Source::CONFIG_FILE_DEFAULT_SECTION) return;
        if (!done || revived) {
            for (const SettingsValue& value : span) {
                if (value.isArray()) {
                    result.insert(result.end(), value.getValues().begin(), value.getValues().end());
                } else {
                    result.push_back(value);
                }
            }
        }
        done |= span.negated() > 0 || source == Source::FORCED;
        negated_while_empty |= span.last_negated() && result.empty();
    });
    return result;
}

bool OnlyHasDefaultSectionSetting(const Settings& settings, const std::string& section, const std::string& name)
{
    bool in_default_section = false;
    bool elsewhere = false;
    MergeSettings(settings, section, name, [&](SettingsSpan span, Source source) {
        if (span.empty()) return;
        (source == Source::CONFIG_FILE_DEFAULT_SECTION ? in_default_section : elsewhere) = true;
    });
    return in_default_section && !elsewhere;
}

bool ReadSettings(const stdfs::path& path, std::map<std::string, SettingsValue>& values, std::vector<std::string>& errors)
{
    values.clear();
    errors.clear();

    // Only a file that is certainly absent counts as empty; any other status error
    // falls through to the open below and is reported.
    std::error_code ec;
    if (stdfs::status(path, ec).type() == stdfs::file_type::not_found) return true;

    std::ifstream file(path);
    if (!file.is_open()) {
        errors.emplace_back(strprintf("Failed reading settings file %s", PathText(path)));
        return false;
    }

    std::string content;
    char buffer[4096];
    do {
        file.read(buffer, sizeof(buffer));
        content.append(buffer, static_cast<size_t>(file.gcount()));
    } while (file);
    // A read error (as opposed to the end of the file) leaves the stream bad; report
    // it as such rather than as unparsable content.
    if (file.bad()) {
        errors.emplace_back(strprintf("Failed reading settings file %s", PathText(path)));
        return false;
    }
    file.close();

    SettingsValue in;
    if (!in.read(content)) {
        errors.emplace_back(strprintf("Unable to parse settings file %s", PathText(path)));
        return false;
    }
    if (!in.isObject()) {
        errors.emplace_back(strprintf("Found non-object value %s in settings file %s", in.write(), PathText(path)));
        return false;
    }

    const std::vector<std::string>& keys = in.getKeys();
    const std::vector<SettingsValue>& in_values = in.getValues();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!values.emplace(keys[i], in_values[i]).second) {
            errors.emplace_back(strprintf("Found duplicate key %s in settings file %s", keys[i], PathText(path)));
        }
    }
    return errors.empty();
}

bool WriteSettings(const stdfs::path& path, const std::map<std::string, SettingsValue>& values, std::vector<std::string>& errors)
{
    SettingsValue out(SettingsValue::VOBJ);
    for (const auto& [key, value] : values) {
        out.pushKV(key, value);
    }

    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        errors.emplace_back(strprintf("Error: Unable to open settings file %s for writing", PathText(path)));
        return false;
    }
    file << out.write(/*prettyIndent=*/1, /*indentLevel=*/4) << '\n';
    // Buffered bytes reach the file only on close; a full disk shows up there.
    file.close();
    if (file.fail()) {
        errors.emplace_back(strprintf("Failed writing settings file %s", PathText(path)));
        return false;
    }
    return true;
}

SettingsSpan::SettingsSpan(const std::vector<SettingsValue>& values) noexcept
    : SettingsSpan(values.data(), values.size())
{
}

const SettingsValue* SettingsSpan::begin() const { return data + negated(); }

const SettingsValue* SettingsSpan::end() const { return data + size; }

bool SettingsSpan::empty() const { return size == 0 || last_negated(); }

bool SettingsSpan::last_negated() const { return size > 0 && data[size - 1].isFalse(); }

size_t SettingsSpan::negated() const
{
    for (size_t i = size; i > 0; --i) {
        if (data[i - 1].isFalse()) return i;
    }
    return 0;
}

} // namespace util
