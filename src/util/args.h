#ifndef ZELNO_UTIL_ARGS_H
#define ZELNO_UTIL_ARGS_H

#include <fs.h>
#include <sync.h>
#include <util/settings.h>

#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

extern const char* const ZELNO_CONF_FILENAME;     // "zelno.conf"
extern const char* const ZELNO_SETTINGS_FILENAME; // "settings.json"

/** The help text's groups of options, in the order they are listed. Options of
 *  HIDDEN (and any later value) are never listed. */
enum class OptionsCategory : int {
    OPTIONS,
    CONNECTION,
    WALLET,
    WALLET_DEBUG_TEST,
    ZMQ,
    DEBUG_TEST,
    CHAIN_SELECTION,
    NODE_RELAY,
    BLOCK_CREATION,
    RPC,
    UI,
    COMMANDS,
    REGISTER_COMMANDS,

    HIDDEN,
};

/** A section seen in a configuration file: its name (between the brackets, or the
 *  part of a dotted option name before its last "."), the file name as it was given
 *  to the reader, and the 1-based line. */
struct SectionInfo {
    std::string m_name;
    std::string m_file;
    int m_line;
};

/** The boolean reading of an option text: "" is true, any other text is true
 *  exactly when atoi of it is non-zero. So "true" and "yes" read as false. */
bool InterpretBool(const std::string& strValue);

/** The name under which the settings record keeps an option: without one leading "-". */
std::string SettingName(const std::string& arg);

/** Splits a "section.key" into its parts (section and key are in-out) and reads a
 *  "no" prefix of the key as a negation: false for -nofoo, -nofoo= and -nofoo=1,
 *  true (with a warning logged) for a double negative such as -nofoo=0. Otherwise
 *  the value is the text itself. */
util::SettingsValue InterpretOption(std::string& section, std::string& key, const std::string& value);

/** Parses configuration text, one option per line ("name = value", "[section]",
 *  "#" comments): appends (name, value) pairs, names prefixed with their section
 *  and a ".", to options, and every section seen to sections. False with error set
 *  (naming the 1-based line) on a line that is none of these. */
bool GetConfigOptions(std::istream& stream, const std::string& filepath, std::string& error,
                      std::vector<std::pair<std::string, std::string>>& options, std::list<SectionInfo>& sections);

/** The process's store of options: what every component registered, what the
 *  command line, the configuration files ("zelno.conf" and its includes) and the
 *  settings file ("settings.json") say, and the data-directory paths that follow.
 *
 *  Precedence, highest first: values forced by code, the command line (the last
 *  occurrence wins), the settings file, the selected chain's section of the
 *  configuration files, their default section (within a section, the first value
 *  after the last negation wins). A NETWORK_ONLY option takes no plain value from
 *  the default section unless the chain is "main".
 *
 *  Names are given with their leading "-". Every member may be called from any
 *  thread; start-up registers, parses and reads the files before other threads
 *  read options. */
class ArgsManager
{
public:
    enum Flags : uint32_t {
        ALLOW_BOOL = 0x01,   // may be negated (-nofoo)
        ALLOW_INT = 0x02,    // recorded only
        ALLOW_STRING = 0x04, // recorded only
        ALLOW_ANY = ALLOW_BOOL | ALLOW_INT | ALLOW_STRING,
        DEBUG_ONLY = 0x100,   // listed only with -help-debug
        NETWORK_ONLY = 0x200, // default-section values apply only on "main"
        SENSITIVE = 0x400,    // value logged as "****"
        COMMAND = 0x800,      // a command word, made only by AddCommand
    };

    struct Arg {
        std::string m_help_param; // from the registered name's first "=" on
        std::string m_help_text;
        unsigned int m_flags;
    };

    struct Command {
        std::string command;           // empty when any command word is accepted
        std::vector<std::string> args; // the words after it
    };

    ArgsManager() = default;
    ArgsManager(const ArgsManager&) = delete;
    ArgsManager& operator=(const ArgsManager&) = delete;

    // Registration, once at start-up before parsing. A name may carry a help
    // parameter after "=" ("-datadir=<dir>"). Asserts on a name already registered
    // in the category, and on COMMAND in flags.
    void AddArg(const std::string& name, const std::string& help, unsigned int flags, const OptionsCategory& cat);
    /** Registers names with no help, ALLOW_ANY, under HIDDEN. */
    void AddHiddenArgs(const std::vector<std::string>& names);
    /** Registers a command word (no "=", no leading "-", not empty, not a duplicate:
     *  asserted); from then on only registered command words are accepted. */
    void AddCommand(const std::string& cmd, const std::string& help);

    /** Replaces the command-line values with argv[1..argc). Keys are lower-cased,
     *  "/x" and "--x" read as "-x", "-" ends the options, and the first word without
     *  a leading "-" starts the command (it and every word after it). False with
     *  error set for an unregistered option or a dotted one, a negated option that
     *  may not be negated, an unregistered command, or -includeconf. */
    bool ParseParameters(int argc, const char* const argv[], std::string& error);

    /** The command word and its arguments; empty without one. */
    std::optional<Command> GetCommand() const;

    /** Flags of the first registration of name, walking the categories in order. */
    std::optional<unsigned int> GetArgFlags(const std::string& name) const;

    /** Any value at all, negations included. */
    bool IsArgSet(const std::string& strArg) const;
    /** The effective value is a negation. */
    bool IsArgNegated(const std::string& strArg) const;

    // Typed getters. A negation reads as "0" / 0 / false, a double negative as
    // "1" / 1 / true. A settings-file value of a type the getter cannot read (a
    // number as text or boolean, an array, an object, a number out of 64-bit
    // range) raises std::runtime_error.
    std::string GetArg(const std::string& strArg, const std::string& strDefault) const;
    /** Texts read with atoi64 (leading digits; 0 for none). */
    int64_t GetArg(const std::string& strArg, int64_t nDefault) const;
    /** Texts read with InterpretBool. */
    bool GetBoolArg(const std::string& strArg, bool fDefault) const;
    /** Every value, in precedence order (see util::GetSettingsList). */
    std::vector<std::string> GetArgs(const std::string& strArg) const;

    /** Forces value unless the option has any value (negations included); true
     *  when it did. Test and set are one step. */
    bool SoftSetArg(const std::string& strArg, const std::string& strValue);
    bool SoftSetBoolArg(const std::string& strArg, bool fValue);
    /** Sets the forced value, the highest-precedence layer, replacing an earlier one. */
    void ForceSetArg(const std::string& strArg, const std::string& strValue);

    /** Runs fn on the settings record under the manager's lock. */
    template <typename Fn>
    void LockSettings(Fn&& fn)
    {
        LOCK(cs_args);
        fn(m_settings);
    }

    /** The configuration-file section consulted besides the default one. */
    void SelectConfigNetwork(const std::string& network);

    /** "regtest", "signet" or "test" when that switch is on (negations never
     *  decide; in configuration files only the default section counts), else the
     *  -chain value, else "main". Raises std::runtime_error when more than one of
     *  -regtest, -signet, -testnet and -chain is set. The name is not checked. */
    std::string GetChainName() const;

    /** The whole help text, by category and name; debug-only options (and the
     *  wallet debugging heading) only with -help-debug. */
    std::string GetHelpMessage() const;

    /** Logs every configuration-file, settings-file and command-line value of a
     *  registered option; values of SENSITIVE options as "****". */
    void LogArgs() const;

    // Configuration files.

    /** Rebuilds the configuration values from -conf (default "zelno.conf" in the
     *  base data directory) and the includeconf files it names, one level deep;
     *  afterwards the data-directory paths are recomputed. False with error set on
     *  a parse error, a negation that is not allowed, an unknown option (unless
     *  ignore_invalid_keys, which only logs it), a missing -conf or included file,
     *  or a data directory that does not exist. May raise the error of
     *  GetChainName. */
    bool ReadConfigFiles(std::string& error, bool ignore_invalid_keys = false);
    /** Adds one stream's values; filepath only names it in SectionInfo. False with
     *  error set as ReadConfigFiles says (the values before a bad one stay). */
    bool ReadConfigStream(std::istream& stream, const std::string& filepath, std::string& error,
                          bool ignore_invalid_keys = false);
    /** Sections seen whose name is not a chain name, in reading order. */
    std::list<SectionInfo> GetUnrecognizedSections() const;
    /** NETWORK_ONLY options ignored on the selected chain because only the default
     *  section sets them; empty on "main" or before a chain is selected. */
    std::set<std::string> GetUnsuitableSectionOnlyArgs() const;

    // The settings file.

    /** False when -nosettings disables the settings file. Otherwise true, and
     *  *filepath (when given) receives the file's path, or its temporary's with
     *  temp: -settings (default "settings.json") resolved in the network's data
     *  directory. The path is empty when the data directory is unusable. */
    bool GetSettingsPath(fs::path* filepath = nullptr, bool temp = false) const;
    /** Replaces the settings-file values with the file's (an absent file is empty);
     *  unknown names are logged and kept. False with the errors in *errors (or
     *  logged) when the file cannot be read or is not a JSON object with unique
     *  keys. True without touching anything when the file is disabled. */
    bool ReadSettingsFile(std::vector<std::string>* errors = nullptr);
    /** Saves the settings-file values: written to the temporary, committed to disk,
     *  then renamed over the file, which is left untouched by any failure. False
     *  with the errors in *errors (or logged). Raises std::logic_error when the
     *  file is disabled. */
    bool WriteSettingsFile(std::vector<std::string>* errors = nullptr) const;
    /** Start-up: loads the settings file and writes it back (creating it, proving
     *  it writable). False with error set when either fails. */
    bool InitSettings(std::string& error);

    // Data directory.

    /** The base data directory (-datadir, else "Zelno" in the application-data
     *  folder) or, with fNetSpecific, the selected chain's directory below it;
     *  created on first use (with a "wallets" subdirectory when this call made it)
     *  and cached. Empty when -datadir names no existing directory or there is no
     *  application-data folder; nothing is cached then. Raises fs::filesystem_error
     *  when the directory cannot be created. fNetSpecific needs a selected chain. */
    const fs::path& GetDataDir(bool fNetSpecific = true) const;
    /** -blocksdir (else the base data directory), then the chain's subdirectory,
     *  then "blocks"; created and cached like GetDataDir. Empty when -blocksdir
     *  names no existing directory or the data directory is unusable. */
    const fs::path& GetBlocksDirPath() const;
    /** Forgets the cached paths, so changed -datadir and -blocksdir take effect. */
    void ClearPathCache();

private:
    util::SettingsValue GetSetting(const std::string& arg) const;
    std::vector<util::SettingsValue> GetSettingsList(const std::string& arg) const;
    bool UseDefaultSection(const std::string& arg) const;
    void logArgsPrefix(const std::string& prefix, const std::string& section,
                       const std::map<std::string, std::vector<util::SettingsValue>>& args) const;

    mutable RecursiveMutex cs_args;
    util::Settings m_settings;
    std::vector<std::string> m_command;
    std::string m_network;
    std::set<std::string> m_network_only_args;
    std::map<OptionsCategory, std::map<std::string, Arg>> m_available_args;
    bool m_accept_any_command{true};
    std::list<SectionInfo> m_config_sections;
    mutable fs::path m_cached_blocks_path;
    mutable fs::path m_cached_datadir_path;
    mutable fs::path m_cached_network_datadir_path;
};

/** The process's option manager. */
extern ArgsManager gArgs;

/** Registers -? (and the hidden -h and -help). */
void SetupHelpOptions(ArgsManager& args);

/** Any of -?, -h, -help, -help-debug is set (a negation counts). */
bool HelpRequested(const ArgsManager& args);

/** title + "\n\n". */
std::string HelpMessageGroup(const std::string& message);

/** "  " + option + "\n       " + the text wrapped at 72 columns, continuation lines
 *  indented by 7 + "\n\n". */
std::string HelpMessageOpt(const std::string& option, const std::string& message);

/** The application-data folder joined with "Zelno"; empty when there is no
 *  application-data folder. */
fs::path GetDefaultDataDir();

/** CSIDL_APPDATA: the only folder GetSpecialFolderPath knows on this platform. */
static constexpr int CSIDL_APPDATA = 0x1a;

/** The per-user folder nFolder (created with fCreate); empty, with the failure
 *  logged, when the system gives none. */
fs::path GetSpecialFolderPath(int nFolder, bool fCreate = true);

/** True when -datadir is empty or names an existing directory. */
bool CheckDataDirOption(const ArgsManager& args);
bool CheckDataDirOption();

/** Why args.GetDataDir() is empty: the -datadir that does not exist, or the missing
 *  application-data folder. */
std::string DataDirErrorText(const ArgsManager& args);

/** p when it is absolute, else p in args' data directory (the network's with
 *  net_specific). Empty when that directory is unusable (GetDataDir empty). */
fs::path AbsPathForConfigVal(const ArgsManager& args, const fs::path& p, bool net_specific = true);
/** The same against gArgs. */
fs::path AbsPathForConfigVal(const fs::path& p, bool net_specific = true);

/** The configuration file's path: confPath in gArgs' base data directory unless
 *  it is absolute (empty when that directory is unusable). */
fs::path GetConfigFile(const std::string& confPath);

#endif // ZELNO_UTIL_ARGS_H
