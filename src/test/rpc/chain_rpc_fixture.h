#ifndef ZELNO_TEST_RPC_CHAIN_RPC_FIXTURE_H
#define ZELNO_TEST_RPC_CHAIN_RPC_FIXTURE_H

// The chain and mining command tables over the chain-state fixture: Call hands
// the fixture's chain-state manager and pool to a node context for one command
// and takes them back afterwards, so the fixture's builders keep working.

#include <rpc/blockchain.h>
#include <rpc/mining.h>

#include <chain.h>
#include <key_io.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <primitives/block.h>
#include <rpc/server.h>
#include <script/standard.h>
#include <sync.h>
#include <univalue.h>

#include <test/lib_node/validation_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <utility>
#include <vector>

namespace test {

/** The command tables over Fixture, a ValidationTest or a fixture derived from it. */
template <typename Fixture>
class RpcOn : public Fixture
{
protected:
    using Fixture::Fixture;

    void SetUp() override
    {
        Fixture::SetUp();
        test::EndWarmup();
        RegisterBlockchainRPCCommands(m_table);
        RegisterMiningRPCCommands(m_table);
    }
    void TearDown() override
    {
        TakeBack();
        Fixture::TearDown();
    }
    void TakeBack()
    {
        if (m_node.chainman) this->m_chainman = std::move(m_node.chainman);
        if (m_node.mempool) this->m_mempool = std::move(m_node.mempool);
    }

    UniValue CallWith(const std::any& context, const std::string& method, const std::string& params)
    {
        JSONRPCRequest req;
        req.method = method;
        req.params = test::Json(params);
        req.context = context;
        return m_table.execute(req);
    }
    UniValue Call(const std::string& method, const std::string& params = "[]")
    {
        // The node context owns the chain-state manager and pool for the call.
        m_node.chainman = std::move(this->m_chainman);
        m_node.mempool = std::move(this->m_mempool);
        struct Back {
            RpcOn& t;
            ~Back() { t.TakeBack(); }
        } back{*this};
        return CallWith(&m_node, method, params);
    }
    static std::pair<int, std::string> ErrorOf(const UniValue& e)
    {
        if (!e.isObject()) return {0, ""};
        return {find_value(e, "code").get_int(), find_value(e, "message").get_str()};
    }
    std::pair<int, std::string> Error(const std::string& method, const std::string& params = "[]")
    {
        return ErrorOf(test::ThrownError([&] { Call(method, params); }));
    }
    std::string Address() const { return EncodeDestination(WitnessV0KeyHash(this->m_keys.Key().GetPubKey())); }
    std::string Generate(int n, const std::string& extra = "")
    {
        return "[" + std::to_string(n) + ", \"" + Address() + "\"" + extra + "]";
    }
    CBlock TipBlock()
    {
        CBlock block;
        LOCK(cs_main);
        EXPECT_TRUE(node::ReadBlockFromDisk(block, this->Tip(), this->ConsensusParams()));
        return block;
    }

    CRPCTable m_table;
    node::NodeContext m_node;
};

class ChainRpcTest : public RpcOn<ValidationTest>
{
protected:
    explicit ChainRpcTest(std::vector<std::pair<std::string, std::string>> args = {}) : RpcOn(std::move(args)) {}
};

} // namespace test

#endif // ZELNO_TEST_RPC_CHAIN_RPC_FIXTURE_H
