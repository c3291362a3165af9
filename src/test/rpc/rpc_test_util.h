#ifndef ZELNO_TEST_RPC_RPC_TEST_UTIL_H
#define ZELNO_TEST_RPC_RPC_TEST_UTIL_H

#include <chainparamsbase.h>
#include <logging.h>
#include <rpc/server.h>
#include <util/args.h>

#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/lib/scoped_arg.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <string>
#include <vector>

namespace test {

/** A data directory for a scope, with the regtest network selected. */
class ScopedDataDir
{
public:
    ScopedDataDir() : m_arg("-datadir", m_dir.path().string())
    {
        SelectBaseParams(CBaseChainParams::REGTEST);
        gArgs.ClearPathCache();
    }
    ~ScopedDataDir() { gArgs.ClearPathCache(); }
    std::filesystem::path NetDir() const { return m_dir.path() / "regtest"; }
    std::filesystem::path Path() const { return m_dir.path(); }

private:
    test::TempDir m_dir;
    test::ScopedArg m_arg;
};

/** Several values of a multi-valued option for a scope, as if given on the command
 *  line; the option is unset again afterwards. */
class ScopedArgs
{
public:
    ScopedArgs(std::string name, const std::vector<std::string>& values) : m_name(std::move(name))
    {
        std::vector<util::SettingsValue> settings(values.begin(), values.end());
        gArgs.LockSettings([&](util::Settings& s) { s.command_line_options[m_name.substr(1)] = settings; });
    }
    ~ScopedArgs()
    {
        gArgs.LockSettings([&](util::Settings& s) { s.command_line_options.erase(m_name.substr(1)); });
    }
    ScopedArgs(const ScopedArgs&) = delete;
    ScopedArgs& operator=(const ScopedArgs&) = delete;

private:
    std::string m_name;
};

/** Records registered in tableRPC for one test and removed again afterwards. */
class ScopedCommands
{
public:
    ~ScopedCommands()
    {
        for (const CRPCCommand& c : m_commands) tableRPC.removeCommand(c.name, &c);
    }
    const CRPCCommand& Add(CRPCCommand command)
    {
        m_commands.push_back(std::move(command));
        tableRPC.appendCommand(m_commands.back().name, &m_commands.back());
        return m_commands.back();
    }

private:
    std::list<CRPCCommand> m_commands; // stable addresses
};

/** The JSON value of text; fails the test when it is not JSON. */
inline UniValue Json(const std::string& text)
{
    UniValue v;
    EXPECT_TRUE(v.read(text)) << text;
    return v;
}

/** Turns the "rpc" log category on for a scope (and back off). */
class RpcLogging
{
public:
    RpcLogging() { LogInstance().EnableCategory(BCLog::RPC); }
    ~RpcLogging() { LogInstance().DisableCategory(BCLog::RPC); }
};

/** Warm-up ends once per process; tests that run calls end it if nobody has. */
inline void EndWarmup()
{
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
}

/** The code of the error object thrown by f; fails the test when f throws none. */
template <typename F>
UniValue ThrownError(F&& f)
{
    try {
        f();
    } catch (const UniValue& error) {
        return error;
    }
    ADD_FAILURE() << "no error object thrown";
    return NullUniValue;
}

/** Python's json module reads each text (one JSON value and one final "\n") and
 *  writes it back compactly; each must come back unchanged. */
inline void ExpectPythonReadsCompact(const std::vector<std::string>& texts)
{
    std::vector<std::string> lines;
    for (const std::string& t : texts) {
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.back(), '\n');
        EXPECT_EQ(t.find('\n'), t.size() - 1) << t;
        lines.push_back(t.substr(0, t.size() - 1));
    }
    const std::vector<std::string> out = RunPython(
        "import json, sys\n"
        "for line in sys.stdin:\n"
        "    print(json.dumps(json.loads(line), separators=(',', ':'), ensure_ascii=False))\n",
        lines);
    ASSERT_EQ(out.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(out[i], lines[i]);
}

} // namespace test

#endif // ZELNO_TEST_RPC_RPC_TEST_UTIL_H
