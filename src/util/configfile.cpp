/*
 * Reads the configuration file and the files it includes into the settings held by ArgsManager,
 * and reports sections and options that do not suit the chosen chain. Text passes through
 * GetConfigOptions, which splits lines into name and value pairs, then ReadConfigStream, which
 * checks them against the known arguments and stores them. ReadConfigFiles drives both, first for
 * the main file and then for its includes, and checks the data directory last because the files
 * may change it. The shared settings and section list are accessed under cs_args.
 */
#include <util/args.h>

#include <chainparamsbase.h>
#include <logging.h>
#include <util/strprintf.h>
#include <util/string.h>

#include <algorithm>
#include <iostream>
#include <istream>

using Lock = UniqueLock<RecursiveMutex>;

// An absolute path is returned as it is, without asking for the data directory. An empty result
// means a relative path had no base, so callers have to test for it before opening the file.
fs::path AbsPathForConfigVal(const ArgsManager& args, const fs::path& p, bool net_specific)
{
    if (p.is_absolute()) return p;
    const fs::path& base = args.GetDataDir(net_specific);
    // No usable data directory: there is nothing to resolve against.
    if (base.empty()) return {};
    return fsbridge::AbsPathJoin(base, p);
}

fs::path AbsPathForConfigVal(const fs::path& p, bool net_specific)
{
    return AbsPathForConfigVal(gArgs, p, net_specific);
}

fs::path GetConfigFile(const std::string& confPath)
{
    return AbsPathForConfigVal(fs::path(confPath), /*net_specific=*/false);
}

// Appends to options and sections as it goes, so on a parse error both keep what the earlier lines
// gave. Options inside a section are named with the section in front: port=1 under [test] becomes
// test.port.
bool GetConfigOptions(std::istream& stream, const std::string& filepath, std::string& error,
                      std::vector<std::pair<std::string, std::string>>& options, std::list<SectionInfo>& sections)
{
    static const std::string pattern = " \t\r\n";
    std::string str, prefix;
    int linenr = 1;
    while (std::getline(stream, str)) {
        bool used_hash = false;
        // The comment is cut off before the line is classified, so a "#" ends section headers and
        // values alike. used_hash remembers the cut for the password test below.
        if (const size_t pos = str.find('#'); pos != std::string::npos) {
            str = str.substr(0, pos);
            used_hash = true;
        }
        str = TrimString(str, pattern);
        if (!str.empty()) {
            if (str.front() == '[' && str.back() == ']') {
                const std::string section = str.substr(1, str.size() - 2);
                sections.emplace_back(SectionInfo{section, filepath, linenr});
                // The prefix stays in force until the next section header or the end of this
                // stream; an included file starts again with none.
                prefix = section + '.';
            } else if (str.front() == '-') {
                error = strprintf("parse error on line %i: %s, options in configuration file must be specified without leading -", linenr, str);
                return false;
            } else if (const size_t pos = str.find('='); pos != std::string::npos) {
                // The split is at the first "=", so a=b=c gives the name a and the value b=c.
                const std::string name = prefix + TrimString(str.substr(0, pos), pattern);
                const std::string value = TrimString(str.substr(pos + 1), pattern);
                // A "#" may belong to the password; guessing where it ends is unsafe.
                if (used_hash && name.find("rpcpassword") != std::string::npos) {
                    error = strprintf("parse error on line %i, using # in rpcpassword can be ambiguous and should be avoided", linenr);
                    return false;
                }
                options.emplace_back(name, value);
                // Records a section written as part of the name itself. Outside any header,
                // test.port has its dot at 4 and the prefix length is 0, so test is recorded.
                // Under [test] the prefix length is 5, the dot belongs to the prefix, and nothing
                // is added again.
                if (const size_t dot = name.rfind('.'); dot != std::string::npos && prefix.length() <= dot) {
                    sections.emplace_back(SectionInfo{name.substr(0, dot), filepath, linenr});
                }
            } else {
                error = strprintf("parse error on line %i: %s", linenr, str);
                if (str.size() >= 2 && str.substr(0, 2) == "no") {
                    error += strprintf(", if you intended to specify a negated option, use %s=1 instead", str);
                }
                return false;
            }
        }
        // Blank and comment lines reach this too, which keeps the numbers in error messages equal
        // to those in the file.
        ++linenr;
    }
    return true;
}

// Adds to the settings already present, so values from several files pile up in reading order. A
// parse error stores no options from this stream, but an option refused in the loop leaves the
// earlier ones stored. Sections go straight into m_config_sections in either case.
bool ArgsManager::ReadConfigStream(std::istream& stream, const std::string& filepath, std::string& error,
                                   bool ignore_invalid_keys)
{
    Lock lock(cs_args);
    std::vector<std::pair<std::string, std::string>> options;
    if (!GetConfigOptions(stream, filepath, error, options, m_config_sections)) {
        return false;
    }
    for (const auto& [name, text] : options) {
        std::string section;
        std::string key = name;
        const util::SettingsValue value = InterpretOption(section, key, text);
        const std::optional<unsigned int> flags = GetArgFlags('-' + key);
        if (flags) {
            // A boolean value here stands for a negated option, which only arguments with
            // ALLOW_BOOL accept.
            if (value.isBool() && !(*flags & ALLOW_BOOL)) {
                error = strprintf("Negating of -%s is meaningless and therefore forbidden", key);
                return false;
            }
            m_settings.ro_config[section][key].push_back(value);
        } else if (ignore_invalid_keys) {
            LogPrintf("Ignoring unknown configuration value %s\n", name);
        } else {
            error = strprintf("Invalid configuration value %s", name);
            return false;
        }
    }
    return true;
}

bool ArgsManager::ReadConfigFiles(std::string& error, bool ignore_invalid_keys)
{
    {
        // Without this reset a second call would append the same values again, because
        // ReadConfigStream only adds. The lock ends with the block and is not held while files are
        // opened.
        Lock lock(cs_args);
        m_settings.ro_config.clear();
        m_config_sections.clear();
    }

    const std::string confPath = GetArg("-conf", ZELNO_CONF_FILENAME);
    const fs::path conf_file = AbsPathForConfigVal(*this, fs::path(confPath), /*net_specific=*/false);
    if (conf_file.empty()) {
        // A relative name needs the data directory, and there is none to use.
        error = DataDirErrorText(*this);
        return false;
    }
    fsbridge::ifstream stream(conf_file);

    // A file named by -conf must exist; the default one is optional.
    if (IsArgSet("-conf") && !stream.good()) {
        error = strprintf("specified config file \"%s\" could not be opened.", confPath);
        return false;
    }
    // A missing default file skips reading and includes, but the data directory checks at the end
    // still run.
    if (stream.good()) {
        if (!ReadConfigStream(stream, confPath, error, ignore_invalid_keys)) {
            return false;
        }
        // -noincludeconf on the command line disables every include.
        bool use_conf_file;
        {
            Lock lock(cs_args);
            // Only the presence of the key is tested, so its value plays no part.
            use_conf_file = util::FindKey(m_settings.command_line_options, "includeconf") == nullptr;
        }
        if (use_conf_file) {
            // Kept for comparison after the includes are read, as one of them may select another
            // chain.
            std::string chain_id = GetChainName();
            std::vector<std::string> conf_file_names;

            // The includeconf values of a section after its last negation.
            auto add_includes = [&](const std::string& network, size_t skip = 0) {
                size_t num_values = 0;
                Lock lock(cs_args);
                if (const auto* section = util::FindKey(m_settings.ro_config, network)) {
                    if (const auto* values = util::FindKey(*section, "includeconf")) {
                        for (size_t i = std::max(skip, util::SettingsSpan(*values).negated()); i < values->size(); ++i) {
                            // A double negative (noincludeconf=0) reads as "1", as GetArgs has it.
                            const util::SettingsValue& value = (*values)[i];
                            conf_file_names.push_back(value.isTrue() ? "1" : value.get_str());
                        }
                        num_values = values->size();
                    }
                }
                return num_values;
            };

            // The chain's own section first, then the default section.
            const size_t chain_includes = add_includes(chain_id);
            const size_t default_includes = add_includes({});

            // The names were copied out beforehand because ReadConfigStream appends to the very
            // settings they came from.
            for (const std::string& conf_file_name : conf_file_names) {
                const fs::path include_path = AbsPathForConfigVal(*this, fs::path(conf_file_name), /*net_specific=*/false);
                fsbridge::ifstream conf_file_stream;
                if (!include_path.empty()) conf_file_stream.open(include_path);
                if (!conf_file_stream.good()) {
                    error = "Failed to include configuration file " + conf_file_name;
                    return false;
                }
                if (!ReadConfigStream(conf_file_stream, conf_file_name, error, ignore_invalid_keys)) {
                    return false;
                }
                LogPrintf("Included configuration file %s\n", conf_file_name);
            }

            // Includes nest one level only: warn about what the included files asked for.
            conf_file_names.clear();
            // The counts from the first pass hide the includes already followed, leaving those
            // that the included files added.
            add_includes(chain_id, /*skip=*/chain_includes);
            add_includes({}, /*skip=*/default_includes);
            const std::string chain_id_final = GetChainName();
            if (chain_id_final != chain_id) {
                // An included file changed the chain.
                add_includes(chain_id_final);
            }
            for (const std::string& conf_file_name : conf_file_names) {
                // This is only a warning: reading carries on and the call can still succeed.
                std::cerr << "warning: -includeconf cannot be used from included files; ignoring -includeconf=" << conf_file_name << std::endl;
            }
        }
    }

    // The files may have named another data directory.
    ClearPathCache();
    // Resolving a relative file name above already asked for the data directory, before the files
    // were read. Clearing the cache first lets these checks see the directory that is now
    // configured.
    if (!CheckDataDirOption(*this)) {
        error = strprintf("specified data directory \"%s\" does not exist.", GetArg("-datadir", ""));
        return false;
    }
    if (GetDataDir(false).empty()) {
        error = DataDirErrorText(*this);
        return false;
    }
    return true;
}

// Filters a copy, so m_config_sections stays whole. A section that appears several times is listed
// once per appearance, each with its own file and line.
std::list<SectionInfo> ArgsManager::GetUnrecognizedSections() const
{
    static const std::set<std::string> available_sections{
        CBaseChainParams::REGTEST,
        CBaseChainParams::SIGNET,
        CBaseChainParams::TESTNET,
        CBaseChainParams::MAIN,
    };

    Lock lock(cs_args);
    std::list<SectionInfo> unrecognized = m_config_sections;
    unrecognized.remove_if([](const SectionInfo& appeared) { return available_sections.count(appeared.m_name) != 0; });
    return unrecognized;
}

// Looks for network-only arguments that were set just in the default section while another chain
// than main is selected. The result depends on m_network, so it is empty until a network has been
// selected.
std::set<std::string> ArgsManager::GetUnsuitableSectionOnlyArgs() const
{
    std::set<std::string> unsuitables;

    Lock lock(cs_args);
    // The default section applies to the main chain.
    if (m_network.empty() || m_network == CBaseChainParams::MAIN) return std::set<std::string>{};

    for (const std::string& arg : m_network_only_args) {
        if (util::OnlyHasDefaultSectionSetting(m_settings, m_network, SettingName(arg))) {
            unsuitables.insert(arg);
        }
    }
    return unsuitables;
}
