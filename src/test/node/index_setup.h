#ifndef ZELNO_TEST_NODE_INDEX_SETUP_H
#define ZELNO_TEST_NODE_INDEX_SETUP_H

// Helpers of the index tests: waiting for an index's sync thread, and the Python
// reader of the block files (data/block_files.py), which answers from the files
// alone.

#include <chainparams.h>
#include <index/base.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <validationinterface.h>

#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/lib/timeout_factor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test {

/** Waits (at most a minute, scaled for a sanitized build) until index has caught
 *  up, then for queued events. */
inline void WaitForSynced(const BaseIndex& index)
{
    const auto deadline = std::chrono::steady_clock::now() + test::Scaled(std::chrono::minutes(1));
    while (!index.GetSummary().synced && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(index.GetSummary().synced) << index.GetSummary().name;
    SyncWithValidationInterfaceQueue();
}

/** The output lines of block_files.py with args (see the script). */
inline std::vector<std::string> BlockFilesPy(const std::string& args)
{
    int status = -1;
    const std::string out = RunCommand(Python3() + " " + (SourceDir() / "src/test/node/data/block_files.py").string() +
                                           " " + args,
                                       &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    std::istringstream ss(out);
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
}

/** "<blocks dir> <network magic>", the first arguments of the block-file commands. */
inline std::string BlockFilesArgs()
{
    return "'" + gArgs.GetBlocksDirPath().string() + "' " + HexStr(Params().MessageStart());
}

/** The words of a line. */
inline std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream ss(line);
    for (std::string w; ss >> w;) words.push_back(w);
    return words;
}

} // namespace test

#endif // ZELNO_TEST_NODE_INDEX_SETUP_H
