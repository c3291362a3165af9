#include <util/settings.h>

#include <compat/file_open.h>
#include <util/strprintf.h>

#include <cstdio>

namespace util {
namespace {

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

bool ReadSettings(const fs::path& path, std::map<std::string, SettingsValue>& values, std::vector<std::string>& errors)
{
    values.clear();
    errors.clear();

    // Only a file that is certainly absent counts as empty; any other status error
    // falls through to the open below and is reported.
    boost::system::error_code ec;
    if (fs::status(path, ec).type() == fs::file_not_found) return true;

    fsbridge::ifstream file(path);
    if (!file.is_open()) {
        errors.emplace_back(strprintf("Failed reading settings file %s", path.string()));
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
        errors.emplace_back(strprintf("Failed reading settings file %s", path.string()));
        return false;
    }
    file.close();

    SettingsValue in;
    if (!in.read(content)) {
        errors.emplace_back(strprintf("Unable to parse settings file %s", path.string()));
        return false;
    }
    if (!in.isObject()) {
        errors.emplace_back(strprintf("Found non-object value %s in settings file %s", in.write(), path.string()));
        return false;
    }

    const std::vector<std::string>& keys = in.getKeys();
    const std::vector<SettingsValue>& in_values = in.getValues();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!values.emplace(keys[i], in_values[i]).second) {
            errors.emplace_back(strprintf("Found duplicate key %s in settings file %s", keys[i], path.string()));
        }
    }
    return errors.empty();
}

bool WriteSettings(const fs::path& path, const std::map<std::string, SettingsValue>& values, std::vector<std::string>& errors)
{
    SettingsValue out(SettingsValue::VOBJ);
    for (const auto& [key, value] : values) {
        out.pushKV(key, value);
    }
    const std::string text = out.write(/*prettyIndent=*/1, /*indentLevel=*/4) + "\n";

    // Owner-only whatever the umask: the settings name the wallets, and the file
    // is written before the node sets its own umask.
    FILE* file = compat::OpenPrivateFileForWrite(path.c_str());
    if (!file) {
        errors.emplace_back(strprintf("Error: Unable to open settings file %s for writing", path.string()));
        return false;
    }
    // Every byte must reach the file: a short write, or a close that cannot flush
    // what is buffered (a full disk shows up there), is a failure.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        errors.emplace_back(strprintf("Failed writing settings file %s", path.string()));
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
