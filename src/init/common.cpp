/*
 * Handles the process-wide steps of start-up: declaring and applying the logging options, opening
 * the log, and bringing cryptographic state up and down. Option values flow from the ArgsManager
 * into fields of the one logger that LogInstance() returns, and StartLogging reads them back from
 * there, so SetLoggingOptions has to run before it. SetLoggingCategories belongs before it too,
 * because the logger's own default decides whether the old file is shrunk. SetGlobals and
 * UnsetGlobals bracket the life of globalVerifyHandle, and SanityChecks fits between them because
 * it signs and verifies with that state.
 */
#include <init/common.h>

#include <clientversion.h>
#include <compat/sanity.h>
#include <crypto/pq/mldsa/cpu_path.h>
#include <crypto/pq/randombytes.h>
#include <crypto/sha256.h>
#include <fs.h>
#include <key.h>
#include <logging.h>
#include <node/ui_interface.h>
#include <pubkey.h>
#include <random.h>
#include <util/args.h>
#include <util/string.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <util/translation.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the signature-verification context alive from SetGlobals to UnsetGlobals.
std::unique_ptr<ECCVerifyHandle> globalVerifyHandle;

// The post-quantum schemes' random source: the strong level of the generator.
void StrongRandSource(Span<unsigned char> out)
{
    // The length is narrowed to int, so a span must hold no more than INT_MAX bytes for the cast
    // to keep its size.
    GetStrongRandBytes(out.data(), static_cast<int>(out.size()));
}

} // namespace

namespace init {

void AddLoggingArgs(ArgsManager& argsman)
{
    argsman.AddArg("-debuglogfile=<file>", strprintf("Specify location of debug log file. Relative paths will be prefixed by a net-specific datadir location. (-nodebuglogfile to disable; default: %s)", DEFAULT_DEBUGLOGFILE), ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    // The names come from the logger itself, so the help text lists the categories it reports
    // without a second list to maintain here.
    const std::string categories = Join(LogInstance().LogCategoriesList(), ", ", [](const LogCategory& c) { return c.category; });
    argsman.AddArg("-debug=<category>", "Output debugging information (default: -nodebug, supplying <category> is optional). "
                                        "If <category> is not supplied or if <category> = 1, output all debugging information. <category> can be: " +
                                            categories + ". This option can be specified multiple times to output multiple categories.",
                   ArgsManager::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
    argsman.AddArg("-debugexclude=<category>", "Exclude debugging information for a category. Can be used in conjunction with -debug=1 to output debug logs for all categories except the specified category. This option can be specified multiple times to exclude multiple categories.", ArgsManager::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
    argsman.AddArg("-logips", strprintf("Include IP addresses in debug output (default: %u)", DEFAULT_LOGIPS), ArgsManager::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
    argsman.AddArg("-logtimestamps", strprintf("Prepend debug output with timestamp (default: %u)", DEFAULT_LOGTIMESTAMPS), ArgsManager::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
    // Accepted so existing configurations keep working; this build writes no thread names.
    argsman.AddHiddenArgs({"-logthreadnames"});
    argsman.AddArg("-logsourcelocations", strprintf("Prepend debug output with name of the originating source location (source file, line number and function name) (default: %u)", DEFAULT_LOGSOURCELOCATIONS), ArgsManager::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
    argsman.AddArg("-logtimemicros", strprintf("Add microsecond precision to debug timestamps (default: %u)", DEFAULT_LOGTIMEMICROS), ArgsManager::ALLOW_ANY | ArgsManager::DEBUG_ONLY, OptionsCategory::DEBUG_TEST);
    argsman.AddArg("-printtoconsole", "Send trace/debug info to console (default: 1 when no -daemon. To disable logging to file, set -nodebuglogfile)", ArgsManager::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
    argsman.AddArg("-shrinkdebugfile", "Shrink debug.log file on client startup (default: 1 when no -debug)", ArgsManager::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
}

void SetLoggingOptions(const ArgsManager& args)
{
    BCLog::Logger& logger = LogInstance();
    // Only a negated option turns file output off. The path on the next line is filled in
    // regardless, but StartLogging tests it for being empty only while m_to_file is set.
    logger.m_to_file = !args.IsArgNegated("-debuglogfile");
    logger.m_file_path = AbsPathForConfigVal(args, fs::path(args.GetArg("-debuglogfile", DEFAULT_DEBUGLOGFILE)));
    // The inner lookup supplies just the default. With -daemon alone the console is off, while
    // -daemon together with -printtoconsole=1 still prints.
    logger.m_to_console = args.GetBoolArg("-printtoconsole", !args.GetBoolArg("-daemon", false));
    logger.m_timestamps = args.GetBoolArg("-logtimestamps", DEFAULT_LOGTIMESTAMPS);
    logger.m_timestamp_micros = args.GetBoolArg("-logtimemicros", DEFAULT_LOGTIMEMICROS);
    logger.m_source_locations = args.GetBoolArg("-logsourcelocations", DEFAULT_LOGSOURCELOCATIONS);
    fLogIPs = args.GetBoolArg("-logips", DEFAULT_LOGIPS);
}

void SetLoggingCategories(const ArgsManager& args)
{
    BCLog::Logger& logger = LogInstance();
    if (args.IsArgSet("-debug")) {
        const std::vector<std::string> categories = args.GetArgs("-debug");
        // One such value cancels the whole list wherever it stands: -debug=net -debug=0 enables
        // nothing. It only skips the enabling loop, so categories switched on before this call
        // stay on, and the exclusions below are still applied.
        const bool none = std::any_of(categories.begin(), categories.end(),
                                      [](const std::string& c) { return c == "0" || c == "none"; });
        if (!none) {
            for (const std::string& category : categories) {
                if (!logger.EnableCategory(category)) {
                    InitWarning(strprintf(_("Unsupported logging category %s=%s."), "-debug", category));
                }
            }
        }
    }
    // After all enabling, so an exclusion always wins.
    for (const std::string& category : args.GetArgs("-debugexclude")) {
        if (!logger.DisableCategory(category)) {
            InitWarning(strprintf(_("Unsupported logging category %s=%s."), "-debugexclude", category));
        }
    }
}

bool StartLogging(const ArgsManager& args)
{
    BCLog::Logger& logger = LogInstance();
    // Without a usable data directory a relative log path stays unresolved (empty):
    // that log cannot be opened either.
    const bool unresolved = logger.m_to_file && logger.m_file_path.empty();
    // Shrinking comes before logger.StartLogging(), which opens the file. An unresolved path is
    // left out because there is no file name to work on, and an explicit -shrinkdebugfile
    // overrides the logger's default.
    if (logger.m_to_file && !unresolved && args.GetBoolArg("-shrinkdebugfile", logger.DefaultShrinkDebugFile())) {
        logger.ShrinkDebugFile();
    }
    // The short circuit keeps the logger from being started with an empty path. With file output
    // off, unresolved is false and the logger is still started, for the console.
    if (unresolved || !logger.StartLogging()) {
        // When the path is unresolved m_file_path is empty, so the message quotes the option as
        // given instead of showing no name at all.
        const std::string path = unresolved ? args.GetArg("-debuglogfile", DEFAULT_DEBUGLOGFILE) : logger.m_file_path.string();
        return InitError(Untranslated(strprintf("Could not open debug log file %s", path)));
    }

    // With timestamps off no later line tells the time, so the start is recorded once.
    if (!logger.m_timestamps) LogPrintf("Startup time: %s\n", FormatISO8601DateTime(GetTime()));
    LogPrintf("Default data directory %s\n", GetDefaultDataDir().string());
    LogPrintf("Using data directory %s\n", gArgs.GetDataDir().string());

    // A directory at that path counts as present: reading it is the reader's problem.
    const fs::path config_file_path = GetConfigFile(args.GetArg("-conf", ZELNO_CONF_FILENAME));
    // The error_code overload keeps exists() from throwing. A path that cannot be examined comes
    // back as false and is handled like a missing file.
    boost::system::error_code ec;
    if (fs::exists(config_file_path, ec)) {
        LogPrintf("Config file: %s\n", config_file_path.string());
    } else if (args.IsArgSet("-conf")) {
        // A missing file is worth a warning only if the user named it; a missing default file is
        // normal and gets a log line. Neither case stops start-up.
        InitWarning(strprintf(_("The specified config file %s does not exist"), config_file_path.string()));
    } else {
        LogPrintf("Config file: %s (not found, skipping)\n", config_file_path.string());
    }

    args.LogArgs();
    return true;
}

void LogPackageVersion()
{
    LogPrintf("Zelno Core version %s\n", FormatFullVersion() + " (release build)");
}

void SetGlobals()
{
    const std::string sha256_algo = SHA256AutoDetect();
    LogPrintf("Using the '%s' SHA256 implementation\n", sha256_algo);
    std::string path_error;
    // This function has no result to return, so a non-empty path_error merely suppresses the log
    // line here. SanityChecks calls StartPath again and turns the text into an error that ends
    // start-up.
    const pq::mldsa::CpuPath path = pq::mldsa::StartPath(path_error);
    if (path_error.empty()) {
        LogPrintf("Using the '%s' ML-DSA path (the widest here: '%s')\n", pq::mldsa::PathName(path),
                  pq::mldsa::PathName(pq::mldsa::WidestPath()));
    }
    // The generator is initialised before the post-quantum schemes are handed a function that
    // draws from it.
    RandomInit();
    pq::SetRandomSource(StrongRandSource);
    ECC_Start();
    globalVerifyHandle = std::make_unique<ECCVerifyHandle>();
}

void UnsetGlobals()
{
    // Teardown runs in the reverse order of SetGlobals: the handle was made after ECC_Start, so it
    // goes before ECC_Stop.
    globalVerifyHandle.reset();
    ECC_Stop();
}

bool SanityChecks()
{
    // The trial key signs with the context started by ECC_Start and is verified while
    // globalVerifyHandle is alive, hence the need for SetGlobals beforehand.
    if (!ECC_InitSanityCheck()) {
        return InitError(Untranslated("Elliptic curve cryptography sanity check failure. Aborting."));
    }
    if (!glibcxx_sanity_test()) return false;
    if (!Random_SanityCheck()) {
        return InitError(Untranslated("OS cryptographic RNG sanity check failure. Aborting."));
    }
    if (!ChronoSanityCheck()) {
        return InitError(Untranslated("Clock epoch mismatch. Aborting."));
    }
    // A run asked for on a path this processor cannot take must not pass for one.
    std::string path_error;
    // The returned path is ignored here; only the text counts, and an empty one means that the
    // requested path can be used.
    pq::mldsa::StartPath(path_error);
    if (!path_error.empty()) return InitError(Untranslated(path_error));
    return true;
}

} // namespace init
