#ifndef ZELNO_TEST_RPC_CHAIN_RPC_FIXTURE_H
#define ZELNO_TEST_RPC_CHAIN_RPC_FIXTURE_H

// The chain and mining command tables over the chain-state fixture: Call hands
// the fixture's chain-state manager and pools to a node context for one command
// and takes them back afterwards, so the fixture's builders keep working.

#include <rpc/blockchain.h>
#include <rpc/mining.h>

#include <chain.h>
#include <consensus/validation.h>
#include <key_io.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/standard.h>
#include <sync.h>
#include <txmempool.h>
#include <univalue.h>
#include <validation.h>

#include <test/lib_node/validation_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

namespace test {

/** The command tables over Fixture, a ValidationTest or a fixture derived from it.
 *  The stem pool is lent as well when the fixture made one. */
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
    /** Hands the chain-state manager and pools to the node context, for calls
     *  through Execute (from any thread) until TakeBack. */
    void Lend()
    {
        m_node.chainman = std::move(this->m_chainman);
        m_node.mempool = std::move(this->m_mempool);
        m_node.stempool = std::move(this->m_stempool);
    }
    void TakeBack()
    {
        if (m_node.chainman) this->m_chainman = std::move(m_node.chainman);
        if (m_node.mempool) this->m_mempool = std::move(m_node.mempool);
        if (m_node.stempool) this->m_stempool = std::move(m_node.stempool);
    }

    UniValue CallWith(const std::any& context, const std::string& method, const std::string& params)
    {
        JSONRPCRequest req;
        req.method = method;
        req.params = test::Json(params);
        req.context = context;
        return m_table.execute(req);
    }
    /** A call on the lent state; the caller lends and takes back. */
    UniValue Execute(const std::string& method, const std::string& params) { return CallWith(&m_node, method, params); }
    UniValue Call(const std::string& method, const std::string& params = "[]")
    {
        Lend();
        struct Back {
            RpcOn& t;
            ~Back() { t.TakeBack(); }
        } back{*this};
        return CallWith(&m_node, method, params);
    }
    /** Code and message of a thrown error object. */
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

/** Above the minimum relay fee for the fixture's small spends. */
constexpr CAmount FEE = 20000;

/** The commands with both pools, and helpers that fill them with signed spends. */
class NodeRpcTest : public ChainRpcTest
{
protected:
    void SetUp() override
    {
        m_with_stempool = true;
        ChainRpcTest::SetUp();
    }

    /** Signs tx over spent and puts it into pool (the mempool by default). */
    CTransactionRef Submit(CMutableTransaction tx, const std::vector<Spendable>& spent, CTxMemPool* pool = nullptr)
    {
        m_keys.Sign(tx, spent);
        const CTransactionRef ref = MakeTransactionRef(tx);
        LOCK(cs_main);
        const MempoolAcceptResult result =
            AcceptToMemoryPool(Chainstate(), pool ? *pool : *m_mempool, ref, /*bypass_limits=*/false);
        EXPECT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
        return ref;
    }
    /** A spend of spent into outputs P2WPKH outputs sharing the value less fee. */
    CTransactionRef Pay(const std::vector<Spendable>& spent, size_t outputs = 1, CAmount fee = FEE,
                        uint32_t sequence = CTxIn::SEQUENCE_FINAL, CTxMemPool* pool = nullptr)
    {
        CAmount in = 0;
        for (const Spendable& s : spent) in += s.txout.nValue;
        const CAmount each = (in - fee) / static_cast<CAmount>(outputs);
        std::vector<CTxOut> vout;
        for (size_t i = 0; i < outputs; ++i) {
            vout.emplace_back(i + 1 < outputs ? each : in - fee - each * static_cast<CAmount>(outputs - 1),
                              m_keys.ScriptFor(SpendKind::P2WPKH));
        }
        CMutableTransaction tx = MakeSpend(spent, vout);
        for (CTxIn& txin : tx.vin) txin.nSequence = sequence;
        return Submit(tx, spent, pool);
    }
    static Spendable Out(const CTransactionRef& tx, uint32_t n) { return OutputOf(*tx, n, SpendKind::P2WPKH); }
    static std::vector<std::string> Keys(const UniValue& o) { return o.getKeys(); }
    /** Txid texts ordered by their stored bytes: the display text read backwards
     *  two digits at a time. */
    static std::vector<std::string> ByStoredBytes(std::vector<std::string> ids)
    {
        const auto stored = [](const std::string& hex) {
            std::string s;
            for (size_t i = hex.size(); i >= 2; i -= 2) s += hex.substr(i - 2, 2);
            return s;
        };
        std::sort(ids.begin(), ids.end(), [&](const auto& a, const auto& b) { return stored(a) < stored(b); });
        return ids;
    }
    static std::vector<std::string> Strings(const UniValue& a)
    {
        std::vector<std::string> out;
        for (const UniValue& v : a.getValues()) out.push_back(v.get_str());
        return out;
    }
};

/** Holds a walk of the coins at its first interruption point until released, so
 *  that other calls can meet it running. */
class WalkGate
{
public:
    std::function<void()> Hook()
    {
        return [this] {
            if (m_passed.exchange(true)) return;
            m_reached.set_value();
            m_release.get_future().wait();
        };
    }
    void WaitReached() { m_reached.get_future().wait(); }
    void Release() { m_release.set_value(); }

private:
    std::atomic<bool> m_passed{false};
    std::promise<void> m_reached;
    std::promise<void> m_release;
};

} // namespace test

#endif // ZELNO_TEST_RPC_CHAIN_RPC_FIXTURE_H
