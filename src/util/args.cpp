#include <util/args.h>

#include <logging.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <cassert>
#include <stdexcept>

const char* const ZELNO_CONF_FILENAME = "zelno.conf";
const char* const ZELNO_SETTINGS_FILENAME = "settings.json";

ArgsManager gArgs;

using Lock = UniqueLock<RecursiveMutex>;

bool InterpretBool(const std::string& strValue)
{
    if (strValue.empty()) return true;
    return atoi(strValue) != 0;
}

std::string SettingName(const std::string& arg)
{
    return arg.size() > 0 && arg[0] == '-' ? arg.substr(1) : arg;
}

util::SettingsValue InterpretOption(std::string& section, std::string& key, const std::string& value)
{
    // Split section name from key name for keys like "testnet.foo" or "regtest.bar"
    const size_t option_index = key.find('.');
    if (option_index != std::string::npos) {
        section = key.substr(0, option_index);
        key.erase(0, option_index + 1);
    }
    if (key.substr(0, 2) == "no") {
        key.erase(0, 2);
        // Double negatives like -nofoo=0 are supported (but discouraged)
        if (!value.empty() && atoi(value) == 0) {
            LogPrintf("Warning: parsed potentially confusing double-negative -%s=%s\n", key, value);
            return true;
        }
        return false;
    }
    return value;
}

void ArgsManager::SelectConfigNetwork(const std::string& network)
{
    Lock lock(cs_args);
    m_network = network;
}

bool ArgsManager::ParseParameters(int argc, const char* const argv[], std::string& error)
{
    Lock lock(cs_args);
    m_settings.command_line_options.clear();

    for (int i = 1; i < argc; i++) {
        std::string key(argv[i]);
        if (key == "-") break; // the rest are not options
        std::string val;
        const size_t is_index = key.find('=');
        if (is_index != std::string::npos) {
            val = key.substr(is_index + 1);
            key.erase(is_index);
        }
        key = ToLower(key);
        if (key[0] == '/') key[0] = '-';

        if (key[0] != '-') {
            if (!m_accept_any_command && m_command.empty()) {
                // The first word must be a registered command.
                const auto flags = GetArgFlags(key);
                if (!flags || !(*flags & ArgsManager::COMMAND)) {
                    error = strprintf("Invalid command '%s'", argv[i]);
                    return false;
                }
            }
            m_command.push_back(key);
            while (++i < argc) {
                m_command.push_back(argv[i]);
            }
            break;
        }

        // Read --foo as -foo, then drop the dash.
        if (key.length() > 1 && key[1] == '-') key.erase(0, 1);
        key.erase(0, 1);
        std::string section;
        util::SettingsValue value = InterpretOption(section, key, val);
        const std::optional<unsigned int> flags = GetArgFlags('-' + key);

        // Sections are for configuration files only; a dotted name is not an option.
        if (!flags || !section.empty()) {
            error = strprintf("Invalid parameter %s", argv[i]);
            return false;
        }
        if (value.isBool() && !(*flags & ALLOW_BOOL)) {
            error = strprintf("Negating of -%s is meaningless and therefore forbidden", key);
            return false;
        }
        m_settings.command_line_options[key].push_back(value);
    }

    // The command line cannot name further configuration files; a negation is fine.
    if (const auto* includes = util::FindKey(m_settings.command_line_options, "includeconf")) {
        const util::SettingsSpan values{*includes};
        if (!values.empty()) {
            error = "-includeconf cannot be used from commandline; -includeconf=" + values.begin()->write();
            return false;
        }
    }
    return true;
}

std::optional<unsigned int> ArgsManager::GetArgFlags(const std::string& name) const
{
    Lock lock(cs_args);
    for (const auto& arg_map : m_available_args) {
        const auto search = arg_map.second.find(name);
        if (search != arg_map.second.end()) return search->second.m_flags;
    }
    return std::nullopt;
}

std::optional<ArgsManager::Command> ArgsManager::GetCommand() const
{
    Lock lock(cs_args);
    if (m_command.empty()) return std::nullopt;
    Command ret;
    auto it = m_command.begin();
    if (!m_accept_any_command) {
        // The first word is the command itself.
        ret.command = *(it++);
    }
    ret.args.assign(it, m_command.end());
    return ret;
}

util::SettingsValue ArgsManager::GetSetting(const std::string& arg) const
{
    Lock lock(cs_args);
    return util::GetSetting(m_settings, m_network, SettingName(arg), !UseDefaultSection(arg), /*get_chain_name=*/false);
}

std::vector<util::SettingsValue> ArgsManager::GetSettingsList(const std::string& arg) const
{
    Lock lock(cs_args);
    return util::GetSettingsList(m_settings, m_network, SettingName(arg), !UseDefaultSection(arg));
}

bool ArgsManager::UseDefaultSection(const std::string& arg) const
{
    Lock lock(cs_args);
    return m_network == "main" || m_network_only_args.count(arg) == 0;
}

namespace {

//! A value as text: a negation is "0", a double negative "1".
std::string SettingToString(const util::SettingsValue& value)
{
    return value.isFalse() ? "0" : value.isTrue() ? "1" : value.get_str();
}

} // namespace

std::vector<std::string> ArgsManager::GetArgs(const std::string& strArg) const
{
    std::vector<std::string> result;
    for (const util::SettingsValue& value : GetSettingsList(strArg)) {
        result.push_back(SettingToString(value));
    }
    return result;
}

bool ArgsManager::IsArgSet(const std::string& strArg) const
{
    return !GetSetting(strArg).isNull();
}

bool ArgsManager::IsArgNegated(const std::string& strArg) const
{
    return GetSetting(strArg).isFalse();
}

std::string ArgsManager::GetArg(const std::string& strArg, const std::string& strDefault) const
{
    const util::SettingsValue value = GetSetting(strArg);
    return value.isNull() ? strDefault : SettingToString(value);
}

int64_t ArgsManager::GetArg(const std::string& strArg, int64_t nDefault) const
{
    const util::SettingsValue value = GetSetting(strArg);
    if (value.isNull()) return nDefault;
    if (value.isFalse()) return 0;
    if (value.isTrue()) return 1;
    if (value.isNum()) return value.get_int64();
    return atoi64(value.get_str());
}

bool ArgsManager::GetBoolArg(const std::string& strArg, bool fDefault) const
{
    const util::SettingsValue value = GetSetting(strArg);
    if (value.isNull()) return fDefault;
    if (value.isBool()) return value.get_bool();
    return InterpretBool(value.get_str());
}

bool ArgsManager::SoftSetArg(const std::string& strArg, const std::string& strValue)
{
    Lock lock(cs_args);
    if (IsArgSet(strArg)) return false;
    ForceSetArg(strArg, strValue);
    return true;
}

bool ArgsManager::SoftSetBoolArg(const std::string& strArg, bool fValue)
{
    return SoftSetArg(strArg, fValue ? "1" : "0");
}

void ArgsManager::ForceSetArg(const std::string& strArg, const std::string& strValue)
{
    Lock lock(cs_args);
    m_settings.forced_settings[SettingName(strArg)] = strValue;
}

void ArgsManager::AddCommand(const std::string& cmd, const std::string& help)
{
    assert(cmd.find('=') == std::string::npos);
    assert(cmd.at(0) != '-');

    Lock lock(cs_args);
    m_accept_any_command = false; // latch to false
    std::map<std::string, Arg>& arg_map = m_available_args[OptionsCategory::COMMANDS];
    const bool inserted = arg_map.emplace(cmd, Arg{"", help, ArgsManager::COMMAND}).second;
    assert(inserted && "a command word may be registered only once");
}

void ArgsManager::AddArg(const std::string& name, const std::string& help, unsigned int flags, const OptionsCategory& cat)
{
    assert((flags & ArgsManager::COMMAND) == 0); // use AddCommand

    // The part from the first "=" on only decorates the help line.
    const std::string arg_name = name.substr(0, name.find('='));

    Lock lock(cs_args);
    std::map<std::string, Arg>& arg_map = m_available_args[cat];
    const bool inserted = arg_map.emplace(arg_name, Arg{name.substr(arg_name.size()), help, flags}).second;
    assert(inserted && "an option may be registered only once in a category");

    if (flags & ArgsManager::NETWORK_ONLY) {
        m_network_only_args.emplace(arg_name);
    }
}

void ArgsManager::AddHiddenArgs(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        AddArg(name, "", ArgsManager::ALLOW_ANY, OptionsCategory::HIDDEN);
    }
}

std::string ArgsManager::GetChainName() const
{
    auto get_net = [&](const std::string& arg) {
        Lock lock(cs_args);
        const util::SettingsValue value = util::GetSetting(m_settings, /*section=*/"", SettingName(arg),
                                                           /*ignore_default_section_config=*/false,
                                                           /*get_chain_name=*/true);
        return value.isNull() ? false : value.isBool() ? value.get_bool() : InterpretBool(value.get_str());
    };

    const bool fRegTest = get_net("-regtest");
    const bool fSigNet = get_net("-signet");
    const bool fTestNet = get_net("-testnet");
    const bool is_chain_arg_set = IsArgSet("-chain");

    if (int{is_chain_arg_set} + int{fRegTest} + int{fSigNet} + int{fTestNet} > 1) {
        throw std::runtime_error("Invalid combination of -regtest, -signet, -testnet and -chain. Can use at most one.");
    }
    if (fRegTest) return "regtest";
    if (fSigNet) return "signet";
    if (fTestNet) return "test";
    return GetArg("-chain", "main");
}

std::string ArgsManager::GetHelpMessage() const
{
    const bool show_debug = GetBoolArg("-help-debug", false);

    std::string usage;
    Lock lock(cs_args);
    for (const auto& [category, options] : m_available_args) {
        switch (category) {
        case OptionsCategory::OPTIONS: usage += HelpMessageGroup("Options:"); break;
        case OptionsCategory::CONNECTION: usage += HelpMessageGroup("Connection options:"); break;
        case OptionsCategory::WALLET: usage += HelpMessageGroup("Wallet options:"); break;
        case OptionsCategory::WALLET_DEBUG_TEST:
            if (show_debug) usage += HelpMessageGroup("Wallet debugging/testing options:");
            break;
        case OptionsCategory::ZMQ: usage += HelpMessageGroup("ZeroMQ notification options:"); break;
        case OptionsCategory::DEBUG_TEST: usage += HelpMessageGroup("Debugging/Testing options:"); break;
        case OptionsCategory::CHAIN_SELECTION: usage += HelpMessageGroup("Chain selection options:"); break;
        case OptionsCategory::NODE_RELAY: usage += HelpMessageGroup("Node relay options:"); break;
        case OptionsCategory::BLOCK_CREATION: usage += HelpMessageGroup("Block creation options:"); break;
        case OptionsCategory::RPC: usage += HelpMessageGroup("RPC server options:"); break;
        case OptionsCategory::UI: usage += HelpMessageGroup("UI Options:"); break;
        case OptionsCategory::COMMANDS: usage += HelpMessageGroup("Commands:"); break;
        case OptionsCategory::REGISTER_COMMANDS: usage += HelpMessageGroup("Register Commands:"); break;
        default: break;
        }

        // Hidden options, and anything after them, are never listed.
        if (category >= OptionsCategory::HIDDEN) break;

        for (const auto& [name, arg] : options) {
            if (show_debug || !(arg.m_flags & ArgsManager::DEBUG_ONLY)) {
                usage += HelpMessageOpt(name + arg.m_help_param, arg.m_help_text);
            }
        }
    }
    return usage;
}

void ArgsManager::logArgsPrefix(const std::string& prefix, const std::string& section,
                                const std::map<std::string, std::vector<util::SettingsValue>>& args) const
{
    Lock lock(cs_args);
    const std::string section_str = section.empty() ? "" : "[" + section + "] ";
    for (const auto& [name, values] : args) {
        const std::optional<unsigned int> flags = GetArgFlags('-' + name);
        if (!flags) continue;
        for (const util::SettingsValue& value : values) {
            const std::string value_str = (*flags & SENSITIVE) ? "****" : value.write();
            LogPrintf("%s %s%s=%s\n", prefix, section_str, name, value_str);
        }
    }
}

void ArgsManager::LogArgs() const
{
    Lock lock(cs_args);
    for (const auto& [section, args] : m_settings.ro_config) {
        logArgsPrefix("Config file arg:", section, args);
    }
    for (const auto& [name, value] : m_settings.rw_settings) {
        const std::optional<unsigned int> flags = GetArgFlags('-' + name);
        const bool sensitive = flags && (*flags & SENSITIVE);
        LogPrintf("Setting file arg: %s = %s\n", name, sensitive ? "****" : value.write());
    }
    logArgsPrefix("Command-line arg:", "", m_settings.command_line_options);
}

void SetupHelpOptions(ArgsManager& args)
{
    args.AddArg("-?", "Print this help message and exit", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    args.AddHiddenArgs({"-h", "-help"});
}

bool HelpRequested(const ArgsManager& args)
{
    return args.IsArgSet("-?") || args.IsArgSet("-h") || args.IsArgSet("-help") || args.IsArgSet("-help-debug");
}

static const int screenWidth = 79;
static const int optIndent = 2;
static const int msgIndent = 7;

std::string HelpMessageGroup(const std::string& message)
{
    return message + "\n\n";
}

std::string HelpMessageOpt(const std::string& option, const std::string& message)
{
    return std::string(optIndent, ' ') + option + "\n" + std::string(msgIndent, ' ') +
           FormatParagraph(message, screenWidth - msgIndent, msgIndent) + "\n\n";
}
