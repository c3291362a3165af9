/*
 * Turns fuzz bytes into a command line, parses it against the server option table, selects the
 * chain it names and runs the two parameter interaction steps on it. A vector that the parser or
 * the chain selection refuses ends the run early. One that gets through must have a verdict that
 * agrees with the messages raised on the way. The options sit in a local ArgsManager, but the
 * chain parameters and the mock time belong to the whole process.
 */
#include <chainparams.h>
#include <chainparamsbase.h>
#include <init.h>
#include <node/ui_interface.h>
#include <util/args.h>
#include <util/time.h>

#include <test/fuzz/args_common.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/scratch_dir.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>


// Any argument vector through the node's option table, its rules and its checks:
// problems are reported as start-up errors or warnings, never as a crash.
FUZZ_TARGET_INIT(node_options, fuzz_args::DropLogLines)
{
    static const std::vector<std::string> dictionary{
        "-bind=", "-whitebind=", "-connect", "-noconnect", "-proxy=", "-noproxy", "-listen=", "-nolisten", "-externalip=",
        "-blocksonly", "-whitelistforcerelay", "-maxconnections=", "-prune=", "-txindex", "-coinstatsindex", "-maxmempool=",
        "-limitdescendantsize=", "-incrementalrelayfee=", "-minrelaytxfee=", "-blockmintxfee=", "-dustrelayfee=",
        "-acceptnonstdtxn", "-peertimeout=", "-timeout=", "-mocktime=", "-rpcserialversion=", "-assumevalid=",
        "-minimumchainwork=", "-peerbloomfilters", "-debug=", "-debugexclude=", "-regtest", "-testnet", "-signet",
        "-checkblockindex", "-nocheckpoints", "-dandelion", "-nodandelion", "-maxtipage=", "-bytespersigop=",
        "-datacarriersize=", "-blockfilterindex=", "-", "=", "0", "1", "-1", "550", "0x", "abc", "0.001", "99999999999999999999"};
    FuzzedDataProvider provider(buffer);
    std::vector<std::string> words;
    while (provider.remaining_bytes() > 0 && words.size() < 16) {
        // A word is built from a slice of its own, so however much of it Words reads, the next
        // word starts at the same place in the input.
        const std::vector<uint8_t> bytes = provider.ConsumeRandomLengthBytes(32);
        FuzzedDataProvider word_provider(bytes);
        words.push_back(fuzz_args::Words(word_provider, dictionary));
    }
    std::vector<const char*> argv{"zelnod"};
    // argv points into the strings of words, so words must stay unchanged until ParseParameters
    // has returned.
    for (const std::string& word : words) argv.push_back(word.c_str());

    ArgsManager args;
    SetupServerArgs(args);
    std::string error;
    if (!args.ParseParameters(static_cast<int>(argv.size()), argv.data(), error)) return;
    // Inputs never choose where files go.
    args.ForceSetArg("-datadir", fuzz_files::ScratchDir().string());
    // Set after parsing, so that these values win over a -datadir or -blocksdir among the words.
    args.ForceSetArg("-blocksdir", fuzz_files::ScratchDir().string());
    std::string chain;
    try {
        chain = args.GetChainName();
    } catch (const std::runtime_error&) {
        return; // the documented refusal of two networks at once
    }
    if (chain.empty()) return; // an unknown -chain name is refused by start-up's chain selection
    try {
        SelectBaseParams(chain);
        SelectParams(chain);
    } catch (const std::runtime_error&) {
        return;
    }
    args.SelectConfigNetwork(chain);

    int errors = 0;
    // The handler counts into a local variable, so the scoped connection has to drop it when the
    // run ends.
    boost::signals2::scoped_connection boxes = uiInterface.ThreadSafeMessageBox_connect(
        [&](const bilingual_str& message, const std::string& caption, unsigned int style) {
            assert(caption.empty());
            assert(!message.original.empty());
            assert(style == CClientUIInterface::STYLE_ERROR || style == CClientUIInterface::STYLE_WARNING);
            if (style == CClientUIInterface::STYLE_ERROR) ++errors;
            return false;
        });
    InitParameterInteraction(args);
    const bool ok = AppInitParameterInteraction(args);
    // Together with the next assertion: acceptance means no error box, refusal means exactly one.
    // Warnings are not counted.
    assert(ok == (errors == 0));
    assert(errors <= 1);
    if (ok) {
        // With a user limit of -1 the upper bound becomes 0, so nMaxConnections must then be 0
        // too.
        assert(nMaxConnections >= 0 && nMaxConnections <= std::max(nUserMaxConnections, 0));
        assert(peer_connect_timeout > 0);
    }
    // Zero turns mock time off, so a clock set through -mocktime does not carry over to the next
    // input.
    SetMockTime(0);
}
