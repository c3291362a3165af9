// listlabels, getaddressesbylabel and listaddressgroupings on real regtest
// wallets: byte order, purposes, change entries skipped, refusals, and the
// groups a spend with change makes on the chain.

#include <test/wallet/rpc_address_setup.h>

#include <consensus/amount.h>
#include <script/script.h>
#include <validation.h>

namespace test {
namespace {

using namespace wallet;

// Checks the label and grouping calls by comparing their serialized answers with exact expected
// text, so a change in order or formatting fails as surely as a wrong value. One helper builds
// fixed addresses from a repeated byte. The other loads a transaction straight into the wallet's
// records, as confirmed in a block or as unconfirmed, so the caller must keep chain, mempool and
// record in agreement.
class WalletRpcLabels : public WalletRpcAddressTest
{
protected:
    static std::string Foreign(unsigned char fill)
    {
        return EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, fill))));
    }
    void Track(CWallet& w, const CMutableTransaction& mtx, const CBlockIndex* block, bool in_mempool)
    {
        const CTransactionRef tx = MakeTransactionRef(mtx);
        LOCK(w.m_wallet_lock);
        // The callback fills the record while it is being loaded. With a null block the
        // confirmation stays at its default. A failed assertion here leaves only this helper, not
        // the test that called it.
        ASSERT_TRUE(w.LoadToWallet(tx->GetHash(), [&](CWalletTx& wtx, bool) {
            wtx.SetTx(tx);
            if (block) wtx.m_confirm = CWalletTx::Confirmation{CWalletTx::CONFIRMED, 0, block->GetBlockHash(), 0};
            wtx.m_in_mempool = in_mempool;
            return true;
        }));
    }
};

TEST_F(WalletRpcLabels, LabelsAndTheirAddressesInByteOrder)
{
    auto w = NewWallet("w", Kind::DESCRIPTOR);
    EXPECT_EQ(OkOn("listlabels", "[]").write(), "[]");
    // A change entry (destination data only) is never listed.
    w->LoadDestData(DecodeDestination(Foreign(9)), "used", "1");
    EXPECT_EQ(OkOn("listlabels", "[]").write(), "[]");
    for (const char* label : {"", "x"}) {
        const RpcOutcome out = RunOn("getaddressesbylabel", "[" + Quoted(label) + "]");
        EXPECT_EQ(out.code, -11);
        EXPECT_EQ(out.message, std::string("No addresses with label ") + label);
    }

    // Labels are set as b, a, B so that insertion order cannot pass for sorted order. In bytes B
    // (0x42) comes before a (0x61) and b (0x62). These addresses get the purpose "send", those
    // from getnewaddress "receive".
    OkOn("setlabel", "[" + Quoted(Foreign(1)) + ", \"b\"]");
    OkOn("setlabel", "[" + Quoted(Foreign(2)) + ", \"a\"]");
    OkOn("setlabel", "[" + Quoted(Foreign(3)) + ", \"B\"]");
    const std::string own_empty = OkOn("getnewaddress", "[]").get_str();
    const std::string own_a = OkOn("getnewaddress", R"(["a", "mldsa"])").get_str();

    struct Row {
        const char* params;
        const char* answer;
    };
    // The label "a" belongs to one address of each purpose: it appears under both filters, yet
    // once in the unfiltered list. A purpose that matches nothing, such as "Send" with a capital,
    // gives an empty list, not an error.
    const Row rows[] = {
        {"[]", R"(["","B","a","b"])"},
        {R"([""])", R"(["","B","a","b"])"},
        {"[null]", R"(["","B","a","b"])"},
        {R"(["receive"])", R"(["","a"])"},
        {R"(["send"])", R"(["B","a","b"])"},
        {R"(["Send"])", "[]"},
    };
    for (const Row& r : rows) EXPECT_EQ(OkOn("listlabels", r.params).write(), r.answer) << r.params;
    EXPECT_EQ(RunOn("listlabels", "[5]").code, -1);

    // The addresses of "a" in address-book order: the P2WPKH kind before the
    // post-quantum one.
    const UniValue a = OkOn("getaddressesbylabel", R"(["a"])");
    EXPECT_EQ(Keys(a), (std::vector<std::string>{Foreign(2), own_a}));
    EXPECT_EQ(a[Foreign(2)].write(), R"({"purpose":"send"})");
    EXPECT_EQ(a[own_a].write(), R"({"purpose":"receive"})");
    EXPECT_EQ(Keys(OkOn("getaddressesbylabel", R"([""])")), std::vector<std::string>{own_empty});

    struct Refusal {
        const char* params;
        int code;
        const char* message;
    };
    // "A" is refused although "a" exists, so the lookup is case-sensitive. "*" shares the code -11
    // but has its own message.
    const Refusal refusals[] = {
        {R"(["*"])", -11, "Invalid label name"},
        {R"(["A"])", -11, "No addresses with label A"},
        {"[1]", -1, "JSON value is not a string as expected"},
    };
    for (const Refusal& r : refusals) {
        const RpcOutcome out = RunOn("getaddressesbylabel", r.params);
        EXPECT_EQ(out.code, r.code) << r.params;
        EXPECT_EQ(out.message, r.message) << r.params;
    }
}

TEST_F(WalletRpcLabels, GroupingsAfterASpendWithChange)
{
    auto w = NewWallet("w", Kind::DESCRIPTOR);
    EXPECT_EQ(OkOn("listaddressgroupings", "[]").write(), "[]");

    const std::vector<Spendable> coins = Mine(101);
    const std::string salary = OkOn("getnewaddress", R"(["salary"])").get_str();
    CMutableTransaction pay;
    pay.vin.emplace_back(coins[0].outpoint);
    pay.vout.emplace_back(10 * COIN, GetScriptForDestination(DecodeDestination(salary)));
    // The remainder goes to a bare OP_1 script, which has no address and so adds nothing to the
    // groupings; 100000 units are left as the fee.
    pay.vout.emplace_back(coins[0].txout.nValue - 10 * COIN - 100000, CScript() << OP_1);
    const CBlockIndex* block = ConnectOrFail(BuildBlock({pay}));
    // This must come before the signing below: SignTransaction is given only the spend, so the
    // output being spent has to be found in the wallet's own records.
    Track(*w, pay, block, false);

    const std::string change = OkOn("getrawchangeaddress", "[]").get_str();
    CMutableTransaction spend;
    spend.vin.emplace_back(COutPoint(pay.GetHash(), 0));
    spend.vout.emplace_back(3 * COIN, GetScriptForDestination(DecodeDestination(Foreign(4))));
    // The 10 coins of the salary output split into 3 paid away and 7 back, less the fee of 100000
    // units (0.001), which leaves the 6.999 expected below.
    spend.vout.emplace_back(7 * COIN - 100000, GetScriptForDestination(DecodeDestination(change)));
    {
        LOCK(w->m_wallet_lock);
        ASSERT_TRUE(w->SignTransaction(spend));
    }
    {
        LOCK(cs_main);
        const MempoolAcceptResult result =
            AcceptToMemoryPool(Chainstate(), *m_mempool, MakeTransactionRef(spend), false);
        ASSERT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
    }
    Track(*w, spend, nullptr, true);
    {
        LOCK(w->m_wallet_lock);
        // Track bypasses block processing, so the wallet is told the tip by hand; confirmation
        // depth is counted from it.
        w->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
    }

    // One group: the spent-out salary address with 0 and its label, the change
    // address without an entry as two elements; destination order within.
    const std::string salary_entry = "[\"" + salary + "\",0.00000000,\"salary\"]";
    const std::string change_entry = "[\"" + change + "\",6.99900000]";
    // Both addresses are newly generated, so their order is worked out at run time, on the decoded
    // destinations and not on the address text.
    const bool salary_first = DecodeDestination(salary) < DecodeDestination(change);
    const std::string expected = "[[" + (salary_first ? salary_entry + "," + change_entry
                                                      : change_entry + "," + salary_entry) + "]]";
    EXPECT_EQ(OkOn("listaddressgroupings", "[]").write(), expected);
}

} // namespace
} // namespace test
