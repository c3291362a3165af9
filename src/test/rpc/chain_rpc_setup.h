#ifndef ZELNO_TEST_RPC_CHAIN_RPC_SETUP_H
#define ZELNO_TEST_RPC_CHAIN_RPC_SETUP_H

// The chain and mining command tables over the chain-state fixture: each call
// lends the fixture's chain-state manager and mempool to a node context for its
// duration, so the fixture's builders keep working between calls.

#include <node/context.h>
#include <rpc/blockchain.h>
#include <rpc/mining.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <univalue.h>

#include <test/lib_node/validation_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <string>
#include <utility>
#include <vector>

namespace test {

class ChainCommandsTest : public ValidationTest
{
protected:
    explicit ChainCommandsTest(std::vector<std::pair<std::string, std::string>> args = {})
        : ValidationTest(std::move(args)) {}

    void SetUp() override
    {
        ValidationTest::SetUp();
        EndWarmup();
        RegisterBlockchainRPCCommands(m_table);
        RegisterMiningRPCCommands(m_table);
    }
    void TearDown() override
    {
        Lend(false);
        ValidationTest::TearDown();
    }
    /** Moves the manager and pool into the node context (or back). */
    void Lend(bool to_node)
    {
        if (to_node) {
            m_node.chainman = std::move(m_chainman);
            m_node.mempool = std::move(m_mempool);
        } else {
            if (m_node.chainman) m_chainman = std::move(m_node.chainman);
            if (m_node.mempool) m_mempool = std::move(m_node.mempool);
        }
    }
    UniValue Call(const std::string& method, const UniValue& params)
    {
        JSONRPCRequest req;
        req.method = method;
        req.params = params;
        req.context = &m_node;
        Lend(true);
        struct Back {
            ChainCommandsTest& t;
            ~Back() { t.Lend(false); }
        } back{*this};
        return m_table.execute(req);
    }
    UniValue Call(const std::string& method, const std::string& params = "[]") { return Call(method, Json(params)); }
    /** Code and message of the error a call throws. */
    std::pair<int, std::string> Error(const std::string& method, const std::string& params = "[]")
    {
        const UniValue e = ThrownError([&] { Call(method, params); });
        if (!e.isObject()) return {0, ""};
        return {find_value(e, "code").get_int(), find_value(e, "message").get_str()};
    }

    CRPCTable m_table;
    node::NodeContext m_node;
};

} // namespace test

#endif // ZELNO_TEST_RPC_CHAIN_RPC_SETUP_H
