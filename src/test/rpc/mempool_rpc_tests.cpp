// The mempool commands and their JSON forms, on a regtest chain state whose pool
// holds the fixture's signed spends.

#include <rpc/blockchain.h>

#include <consensus/validation.h>
#include <core_io.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <policy/policy.h>
#include <primitives/transaction.h>
#include <rpc/server.h>
#include <sync.h>
#include <txmempool.h>
#include <univalue.h>
#include <util/args.h>
#include <validation.h>

#include <test/lib_node/validation_fixture.h>
#include <test/rpc/chain_rpc_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using test::FEE;
using test::NodeRpcTest;
using test::Spendable;
using test::SpendKind;

// Each test starts from a chain of 110 blocks, so an entry made before another block is mined
// reports height 110. The tests spend elements 0 and 1 of m_coinbases, which gives them two
// unrelated funding coins for building separate families of transactions.
class MempoolRpcTest : public NodeRpcTest
{
protected:
    void SetUp() override
    {
        // Mine belongs to the base fixture, so the base set-up has to run before it.
        NodeRpcTest::SetUp();
        m_coinbases = Mine(110, SpendKind::P2WPKH);
    }
    std::vector<Spendable> m_coinbases;
};

// A single transaction without relatives keeps the expected numbers simple: its ancestor and
// descendant totals cover just itself, so they equal its own fee and size. The second half changes
// the entry inside the pool and reads it again through the command.
TEST_F(MempoolRpcTest, EntryObjectHoldsTheEighteenKeysInOrder)
{
    const CTransactionRef tx = Pay({m_coinbases[0]}, 1, FEE);
    const std::string id = tx->GetHash().GetHex();
    const UniValue e = Call("getmempoolentry", "[\"" + id + "\"]");
    // Keys are compared as an ordered list, so adding, dropping or moving a member of the reply
    // fails here.
    EXPECT_EQ(Keys(e), (std::vector<std::string>{"fees", "vsize", "weight", "fee", "modifiedfee", "time", "height",
                                                 "descendantcount", "descendantsize", "descendantfees", "ancestorcount",
                                                 "ancestorsize", "ancestorfees", "wtxid", "depends", "spentby",
                                                 "zlp125-replaceable", "unbroadcast"}));
    EXPECT_EQ(Keys(e["fees"]), (std::vector<std::string>{"base", "modified", "ancestor", "descendant"}));
    const int64_t weight = GetTransactionWeight(*tx);
    EXPECT_EQ(e["weight"].get_int64(), weight);
    // Virtual size is a quarter of the weight, rounded up: a weight of 561 gives (561 + 3) / 4 =
    // 141, and so does 564.
    EXPECT_EQ(e["vsize"].get_int64(), (weight + 3) / 4);
    // FEE is 20000 zelnits, shown with eight decimals as an amount. The ancestorfees and
    // descendantfees members give the same sum as a plain integer.
    EXPECT_EQ(e["fee"].getValStr(), "0.00020000");
    EXPECT_EQ(e["fees"]["base"].getValStr(), "0.00020000");
    EXPECT_EQ(e["fees"]["ancestor"].getValStr(), "0.00020000");
    EXPECT_EQ(e["ancestorfees"].getValStr(), "20000"); // zelnits, not an amount
    EXPECT_EQ(e["descendantfees"].getValStr(), "20000");
    EXPECT_EQ(e["ancestorcount"].get_int(), 1);
    EXPECT_EQ(e["descendantsize"].get_int64(), e["vsize"].get_int64());
    EXPECT_EQ(e["time"].get_int64(), Now());
    EXPECT_EQ(e["height"].get_int(), 110);
    EXPECT_EQ(e["wtxid"].get_str(), tx->GetWitnessHash().GetHex());
    // The coin spent is P2WPKH, so the transaction carries a witness, and the hash that covers the
    // witness differs from the txid.
    EXPECT_NE(e["wtxid"].get_str(), id);
    EXPECT_EQ(e["depends"].write(), "[]");
    EXPECT_EQ(e["spentby"].write(), "[]");
    EXPECT_FALSE(e["zlp125-replaceable"].get_bool());
    EXPECT_FALSE(e["unbroadcast"].get_bool());

    // A priority change of 500 moves the modified fee from 20000 to 20500 and leaves the base fee
    // alone. The ancestor total is built from modified fees, so it becomes 20500 as well.
    m_mempool->PrioritiseTransaction(tx->GetHash(), 500);
    m_mempool->AddUnbroadcastTx(tx->GetHash());
    const UniValue p = Call("getmempoolentry", "[\"" + id + "\"]");
    EXPECT_EQ(p["fee"].getValStr(), "0.00020000");
    EXPECT_EQ(p["modifiedfee"].getValStr(), "0.00020500");
    EXPECT_EQ(p["fees"]["modified"].getValStr(), "0.00020500");
    EXPECT_EQ(p["ancestorfees"].getValStr(), "20500");
    EXPECT_TRUE(p["unbroadcast"].get_bool());

    // The three texts stop at successive checks. Dropping the first digit leaves 63 characters and
    // fails on length; adding a g restores 64 and reaches the hex check; 64 zeros are well formed,
    // so the lookup itself has to refuse them.
    for (const auto& [params, code, message] : std::vector<std::tuple<std::string, int, std::string>>{
             {"[\"" + id.substr(1) + "\"]", -8, "parameter 1 must be of length 64 (not 63, for '" + id.substr(1) + "')"},
             {"[\"" + id.substr(1) + "g\"]", -8, "parameter 1 must be hexadecimal string (not '" + id.substr(1) + "g')"},
             {"[\"" + std::string(64, '0') + "\"]", -5, "Transaction not in mempool"},
         }) {
        EXPECT_EQ(Error("getmempoolentry", params), std::make_pair(code, message)) << params;
    }
}

// GetHex prints a hash with its bytes reversed, so sorting the texts compares the last stored byte
// first and can give another order than sorting the stored bytes. The test pins which order each
// list uses.
TEST_F(MempoolRpcTest, DependsInHexOrderSpentbyInStoredByteOrder)
{
    // Six outputs: 0 and 1 both go to the joint child, and 2 to 5 go to one child each.
    const CTransactionRef a = Pay({m_coinbases[0]}, 6, 4 * FEE);
    const CTransactionRef b = Pay({m_coinbases[1]}, 1);
    // Spends a twice and b once: each parent listed once, by hex text.
    const CTransactionRef joint = Pay({Out(a, 0), Out(b, 0), Out(a, 1)}, 1, 2 * FEE);
    std::vector<std::string> parents{a->GetHash().GetHex(), b->GetHash().GetHex()};
    std::sort(parents.begin(), parents.end());
    EXPECT_EQ(Strings(Call("getmempoolentry", "[\"" + joint->GetHash().GetHex() + "\"]")["depends"]), parents);

    // Five children are expected for six spent outputs, because joint spends two of them and must
    // still be listed once.
    std::vector<std::string> children{joint->GetHash().GetHex()};
    for (uint32_t n = 2; n < 6; ++n) children.push_back(Pay({Out(a, n)})->GetHash().GetHex());
    const std::vector<std::string> spentby = Strings(Call("getmempoolentry", "[\"" + a->GetHash().GetHex() + "\"]")["spentby"]);
    EXPECT_EQ(spentby, ByStoredBytes(children));
    std::sort(children.begin(), children.end());
    EXPECT_NE(spentby, children); // so the two orders are told apart
    // No child has been spent further, so the descendants of a are exactly its direct children,
    // without a itself.
    EXPECT_EQ(Strings(Call("getmempooldescendants", "[\"" + a->GetHash().GetHex() + "\"]")), ByStoredBytes(children));
}

// Sequence 0xfffffffd is the highest value that signals replaceability under BIP125. The child and
// the unrelated transaction are both paid with the default sequence, so the child's true can come
// from its unconfirmed parent alone.
TEST_F(MempoolRpcTest, ReplaceableThroughAnInPoolAncestor)
{
    const CTransactionRef signals = Pay({m_coinbases[0]}, 1, FEE, 0xfffffffd);
    const CTransactionRef child = Pay({Out(signals, 0)});
    const CTransactionRef alone = Pay({m_coinbases[1]});
    const auto replaceable = [&](const CTransactionRef& tx) {
        return Call("getmempoolentry", "[\"" + tx->GetHash().GetHex() + "\"]")["zlp125-replaceable"].get_bool();
    };
    EXPECT_TRUE(replaceable(signals));
    EXPECT_TRUE(replaceable(child));
    EXPECT_FALSE(replaceable(alone));
}

TEST_F(MempoolRpcTest, RawMempoolFormsAndSequenceNumber)
{
    EXPECT_EQ(Call("getrawmempool").write(), "[]");
    EXPECT_EQ(Call("getrawmempool", "[true]").write(), "{}");
    // An empty pool already reports sequence 1. This is the baseline for the later check that the
    // number has grown after four transactions were added.
    EXPECT_EQ(Call("getrawmempool", "[false, true]").write(), "{\"txids\":[],\"mempool_sequence\":1}");
    const std::pair<int, std::string> both{-8, "Verbose results cannot contain mempool sequence values."};
    EXPECT_EQ(Error("getrawmempool", "[true, true]"), both);

    // Counting themselves, the three links have 1, 2 and 3 ancestors. The transaction rich also
    // has 1 but pays a higher rate, which places it before first in the expected list.
    const CTransactionRef first = Pay({m_coinbases[0]});
    const CTransactionRef second = Pay({Out(first, 0)});
    const CTransactionRef third = Pay({Out(second, 0)});
    // Fewer ancestors first; among equals the higher fee rate.
    const CTransactionRef rich = Pay({m_coinbases[1]}, 1, 10 * FEE);
    // A null verbose argument counts as left out, so the reply is the plain list of ids.
    const std::vector<std::string> listed = Strings(Call("getrawmempool", "[null]"));
    EXPECT_EQ(listed, (std::vector<std::string>{rich->GetHash().GetHex(), first->GetHash().GetHex(),
                                                second->GetHash().GetHex(), third->GetHash().GetHex()}));

    const UniValue with = Call("getrawmempool", "[false, true]");
    EXPECT_EQ(Keys(with), (std::vector<std::string>{"txids", "mempool_sequence"}));
    EXPECT_EQ(Strings(with["txids"]), listed);
    // The expected number is read from the pool itself, under its lock, so the test does not
    // depend on how many steps each addition takes.
    EXPECT_EQ(with["mempool_sequence"].get_int64(), static_cast<int64_t>(WITH_LOCK(m_mempool->cs_pool, return m_mempool->GetSequence())));
    EXPECT_GT(with["mempool_sequence"].get_int64(), 1);

    const UniValue verbose = Call("getrawmempool", "[true]");
    // Both lists are sorted before comparing: the verbose object must hold the same ids as the
    // plain list, but the order of its keys is left open.
    std::vector<std::string> keys = Keys(verbose), sorted_listed = listed;
    std::sort(keys.begin(), keys.end());
    std::sort(sorted_listed.begin(), sorted_listed.end());
    EXPECT_EQ(keys, sorted_listed);
    // The verbose form must carry the same entry text as the single lookup, so the two commands
    // cannot drift apart.
    EXPECT_EQ(verbose[third->GetHash().GetHex()].write(),
              Call("getmempoolentry", "[\"" + third->GetHash().GetHex() + "\"]").write());
    EXPECT_EQ(Error("getrawmempool", "[1]").first, -1); // not a boolean
}

// In the chain first, second, third, each query leaves out the transaction asked about. The ends
// of the chain therefore give empty results: first has no ancestors and third has no descendants.
TEST_F(MempoolRpcTest, AncestorsAndDescendantsOfAChainOfThree)
{
    const CTransactionRef first = Pay({m_coinbases[0]});
    const CTransactionRef second = Pay({Out(first, 0)});
    const CTransactionRef third = Pay({Out(second, 0)});
    const std::string f = first->GetHash().GetHex(), s = second->GetHash().GetHex(), t = third->GetHash().GetHex();

    EXPECT_EQ(Strings(Call("getmempoolancestors", "[\"" + t + "\"]")), ByStoredBytes({f, s}));
    EXPECT_EQ(Strings(Call("getmempooldescendants", "[\"" + f + "\"]")), ByStoredBytes({s, t}));
    EXPECT_EQ(Call("getmempoolancestors", "[\"" + f + "\"]").write(), "[]");
    // With verbose set, an empty result is an empty object instead of an empty array.
    EXPECT_EQ(Call("getmempooldescendants", "[\"" + t + "\", true]").write(), "{}");
    const UniValue verbose = Call("getmempoolancestors", "[\"" + t + "\", true]");
    EXPECT_EQ(Keys(verbose), ByStoredBytes({f, s}));
    EXPECT_EQ(verbose[f].write(), Call("getmempoolentry", "[\"" + f + "\"]").write());
    // The count includes the transaction itself: second plus third makes 2.
    EXPECT_EQ(verbose[s]["descendantcount"].get_int(), 2);

    // verbose is read before the txid.
    EXPECT_EQ(Error("getmempoolancestors", "[\"xyz\", 1]").second, "JSON value is not a boolean as expected");
    EXPECT_EQ(Error("getmempooldescendants", "[\"" + std::string(64, 'a') + "\"]"),
              std::make_pair(-5, std::string("Transaction not in mempool")));
}

// The load flag is off at the start and switched on halfway, so both the refusal and the success
// of saving are seen on one pool.
TEST_F(MempoolRpcTest, InfoSummaryAndSave)
{
    const CTransactionRef a = Pay({m_coinbases[0]}, 1, FEE);
    const CTransactionRef b = Pay({m_coinbases[1]}, 1, 3 * FEE);
    m_mempool->AddUnbroadcastTx(b->GetHash());
    const UniValue info = Call("getmempoolinfo");
    EXPECT_EQ(Keys(info), (std::vector<std::string>{"loaded", "size", "bytes", "usage", "total_fee", "maxmempool",
                                                    "mempoolminfee", "minrelaytxfee", "unbroadcastcount"}));
    EXPECT_FALSE(info["loaded"].get_bool());
    EXPECT_EQ(info["size"].get_int(), 2);
    // Each size is rounded up before adding. Two weights of 561 give 141 + 141 = 282, while
    // rounding their sum once would give 281.
    EXPECT_EQ(info["bytes"].get_int64(), (GetTransactionWeight(*a) + 3) / 4 + (GetTransactionWeight(*b) + 3) / 4);
    EXPECT_GT(info["usage"].get_int64(), 0);
    // Fees of 20000 and 60000 zelnits add up to 80000.
    EXPECT_EQ(info["total_fee"].getValStr(), "0.00080000");
    EXPECT_EQ(info["maxmempool"].get_int64(), 300000000);
    EXPECT_EQ(info["minrelaytxfee"].getValStr(), ValueFromAmount(::minRelayTxFee.GetFeePerK()).getValStr());
    EXPECT_GE(info["mempoolminfee"].get_real(), info["minrelaytxfee"].get_real());
    EXPECT_EQ(info["mempoolminfee"].getValStr(), info["minrelaytxfee"].getValStr()); // an untrimmed pool
    EXPECT_EQ(info["unbroadcastcount"].get_int(), 1);

    const fs::path file = gArgs.GetDataDir(true) / "mempool.dat";
    // Until the pool is marked as loaded, saving is refused and must leave no file behind. Setting
    // the flag is the one change made before the second attempt succeeds.
    EXPECT_EQ(Error("savemempool"), std::make_pair(-1, std::string("The mempool was not loaded yet")));
    EXPECT_FALSE(fs::exists(file));
    m_mempool->SetIsLoaded(true);
    EXPECT_TRUE(Call("getmempoolinfo")["loaded"].get_bool());
    EXPECT_TRUE(Call("savemempool").isNull());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_GT(fs::file_size(file), 0u);
}

TEST_F(MempoolRpcTest, StemPoolTransactionsAreNotInTheMempool)
{
    // The last argument sends the transaction to the stem pool. The size assertion that follows
    // proves it was accepted there; without it, the empty answers below could simply mean that the
    // payment had failed.
    const CTransactionRef stem = Pay({m_coinbases[0]}, 1, FEE, CTxIn::SEQUENCE_FINAL, m_stempool.get());
    ASSERT_EQ(m_stempool->size(), 1u);
    const std::string id = stem->GetHash().GetHex();
    EXPECT_EQ(Error("getmempoolentry", "[\"" + id + "\"]"), std::make_pair(-5, std::string("Transaction not in mempool")));
    EXPECT_EQ(Error("getmempoolancestors", "[\"" + id + "\"]").first, -5);
    EXPECT_EQ(Call("getrawmempool").write(), "[]");
    EXPECT_EQ(Call("getrawmempool", "[true]").write(), "{}");
    EXPECT_EQ(Call("getmempoolinfo")["size"].get_int(), 0);
    EXPECT_EQ(Call("getmempoolinfo")["bytes"].get_int(), 0);
    // Its output is no coin for gettxout, and the coin it spends is unspent.
    EXPECT_TRUE(Call("gettxout", "[\"" + id + "\", 0]").isNull());
    EXPECT_FALSE(Call("gettxout", "[\"" + m_coinbases[0].outpoint.hash.GetHex() + "\", 0]").isNull());
}

// Uses the base fixture directly, since no coins are needed to see the refusals.
TEST_F(NodeRpcTest, WithoutAMempoolEveryMempoolCommandRefuses)
{
    // Moving the pointer out leaves m_mempool null for the commands, while the local variable
    // keeps the pool alive until it is put back.
    std::unique_ptr<CTxMemPool> pool = std::move(m_mempool);
    const std::pair<int, std::string> disabled{-33, "Mempool disabled or instance not found"};
    const std::string txid = "\"" + std::string(64, '1') + "\"";
    // The parameters are well formed for each command, so the missing pool is what gets reported
    // and not a bad argument.
    for (const auto& [method, params] : std::vector<std::pair<std::string, std::string>>{
             {"getrawmempool", "[]"}, {"getmempoolinfo", "[]"}, {"savemempool", "[]"},
             {"getmempoolentry", "[" + txid + "]"}, {"getmempoolancestors", "[" + txid + "]"},
             {"getmempooldescendants", "[" + txid + "]"}, {"gettxout", "[" + txid + ", 0]"}}) {
        EXPECT_EQ(Error(method, params), disabled) << method;
    }
    // With its third argument false, gettxout does not consult the pool. It then works without one
    // and answers null for an unknown coin.
    EXPECT_TRUE(Call("gettxout", "[" + txid + ", 0, false]").isNull());
    // EXPECT macros let the test continue after a mismatch, so this line still hands the pool back
    // to the fixture before tear-down.
    m_mempool = std::move(pool);
}

} // namespace
