#ifndef ZELNO_TEST_FUZZ_ARGS_COMMON_H
#define ZELNO_TEST_FUZZ_ARGS_COMMON_H

#include <chainparamsbase.h>
#include <logging.h>
#include <util/args.h>

#include <test/fuzz/provider.h>

#include <cassert>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzz_args {

//! The options the targets register, one of each kind.
inline const std::vector<std::string> NAMES{"-foo", "-str", "-netonly", "-secret", "-includeconf", "-chain", "-regtest", "-testnet", "-signet"};

inline void Register(ArgsManager& args)
{
    SetupHelpOptions(args);
    SetupChainParamsBaseOptions(args);
    args.AddArg("-foo", "Foo.", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    args.AddArg("-str=<s>", "Text only.", ArgsManager::ALLOW_STRING, OptionsCategory::OPTIONS);
    args.AddArg("-netonly", "Network only.", ArgsManager::ALLOW_ANY | ArgsManager::NETWORK_ONLY, OptionsCategory::CONNECTION);
    args.AddArg("-secret", "Sensitive.", ArgsManager::ALLOW_ANY | ArgsManager::SENSITIVE, OptionsCategory::RPC);
    args.AddArg("-includeconf=<file>", "Include.", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
}

//! Text built mostly from the words the parsers care about, so that inputs reach
//! past the first syntax check.
inline std::string Words(FuzzedDataProvider& provider, const std::vector<std::string>& dictionary)
{
    std::string text;
    while (provider.remaining_bytes() > 0 && text.size() < 4096) {
        const uint8_t pick = provider.ConsumeIntegral<uint8_t>();
        if (pick < dictionary.size()) {
            text += dictionary[pick];
        } else {
            text += static_cast<char>(provider.ConsumeIntegral<uint8_t>());
        }
    }
    return text;
}

//! Every reading of the registered options is consistent and throws nothing
//! but the documented chain-selection error.
inline void CheckReadings(const ArgsManager& args)
{
    for (const std::string& name : NAMES) {
        const bool set = args.IsArgSet(name);
        const bool negated = args.IsArgNegated(name);
        assert(!negated || set);
        const std::string text = args.GetArg(name, "default");
        assert(set || text == "default");
        assert(!negated || text == "0");
        assert(!negated || !args.GetBoolArg(name, true));
        assert(!negated || args.GetArg(name, int64_t{5}) == 0);
        (void)args.GetArgs(name);
    }
    try {
        const std::string chain = args.GetChainName();
        assert(!chain.empty() || args.IsArgSet("-chain"));
    } catch (const std::runtime_error& e) {
        assert(std::string(e.what()) == "Invalid combination of -regtest, -signet, -testnet and -chain. Can use at most one.");
    }
    for (const std::string& name : args.GetUnsuitableSectionOnlyArgs()) assert(name == "-netonly");
    (void)args.GetUnrecognizedSections();
    (void)args.GetHelpMessage();
    args.LogArgs();
}

//! Turns the logger's start-up buffering off, so that logged lines are dropped.
inline void DropLogLines()
{
    BCLog::Logger& logger = LogInstance();
    logger.m_to_file = false;
    logger.m_to_console = false;
    logger.StartLogging();
}

} // namespace fuzz_args

#endif // ZELNO_TEST_FUZZ_ARGS_COMMON_H
