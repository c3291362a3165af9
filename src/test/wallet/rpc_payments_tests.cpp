// Recipient parsing of the payment commands (addresses, repeated destinations,
// eight-decimal amounts, subtract-fee by text), the post-quantum gate of
// sendtoaddress and sendmany with "pqr" active and inactive, refused payments that
// write nothing, a payment that could not be stored, payments at the
// mempool's chain limit, and the wallet while a payment's commits sync.

#include <test/wallet/rpc_send_setup.h>

#include <base58.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <rpc/protocol.h>
#include <rpc/util.h>
#include <test/lib/latch.h>
#include <test/lib/paths.h>
#include <test/lib/secret_texts.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/sqlite_vfs_shim.h>
#include <util/strencodings.h>
#include <wallet/rpcwallet/sending.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>
#include <wallet/walletutil.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace test {
namespace {

using namespace wallet;

class WalletPayments : public WalletSendTest
{
protected:
    explicit WalletPayments(std::vector<std::pair<std::string, std::string>> extra_args = {})
        : WalletSendTest(std::move(extra_args))
    {
    }

    /** ParseRecipients of two JSON texts; the recipients it appended stay in out. */
    WalletRpcOutcome Parse(const std::string& amounts, const std::string& subtract, std::vector<CRecipient>& out)
    {
        UniValue a, s;
        EXPECT_TRUE(a.read(amounts)) << amounts;
        EXPECT_TRUE(s.read("[" + subtract + "]")) << subtract;
        WalletRpcOutcome outcome;
        try {
            ParseRecipients(*m_wallet, a, s[0], out);
        } catch (const UniValue& error) {
            outcome.code = find_value(error, "code").get_int();
            outcome.message = find_value(error, "message").get_str();
        } catch (const std::exception& e) {
            outcome.code = RPC_MISC_ERROR;
            outcome.message = e.what();
        }
        return outcome;
    }
    /** The wallet's transaction count. */
    size_t TxCount()
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->mapWallet.size();
    }
    static std::string Upper(const std::string& text) { return ToUpper(text); }
    /** The count of "tx" records in the wallet's file as the sqlite3 tool prints
     *  it, read while the wallet's connection, which holds the file's lock, is
     *  closed. */
    std::string StoredTxRecords()
    {
        const std::string tx_records = "SELECT count(*) FROM main WHERE substr(key, 1, 3) = x'027478';";
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->GetDatabase().Close();
        int status = -1;
        const std::string out =
            RunCommand("sqlite3 '" + m_wallet->GetDatabase().Filename() + "' \"" + tx_records + "\" 2>&1", &status);
        m_wallet->GetDatabase().Open();
        EXPECT_EQ(status, 0) << out;
        return out;
    }
};

struct Expected {
    std::string address;
    CAmount amount;
    bool subtract;
};

TEST_F(WalletPayments, RecipientTable)
{
    const std::string a = ForeignAddress(0x01), b = ForeignAddress(0x02);
    const std::string a_upper = Upper(a); // the same destination written otherwise
    ASSERT_NE(a_upper, a);
    ASSERT_EQ(DecodeDestination(a_upper), DecodeDestination(a));
    const auto main_params = CreateChainParams(gArgs, CBaseChainParams::MAIN);
    std::vector<unsigned char> main_pkh = main_params->Base58Prefix(CChainParams::PREFIX_KEY_HASH);
    main_pkh.insert(main_pkh.end(), 20, 0x33);
    const std::string main_address = EncodeBase58Check(main_pkh);
    const std::string mldsa = NewAddress(OutputType::MLDSA);
    const std::string slhdsa = EncodeDestination(WitnessV3SLHDSA(uint256::ONE));

    struct Row {
        std::string amounts;
        std::string subtract;
        int code;
        std::string message;
        std::vector<Expected> recipients; // what is in the vector afterwards
    };
    const auto q = [](const std::string& s) { return "\"" + s + "\""; };
    const std::vector<Row> rows = {
        {"{}", "null", 0, "", {}},
        {"{" + q(a) + ": 1, " + q(b) + ": \"0.5\"}", "null", 0, "", {{a, 100000000, false}, {b, 50000000, false}}},
        {"{" + q(a) + ": 0.00000001, " + q(b) + ": 0}", "[" + q(b) + ", \"nobody\"]", 0, "",
         {{a, 1, false}, {b, 0, true}}},
        {"{" + q(a) + ": 1, " + q(b) + ": 2}", "[" + q(b) + ", " + q(a) + "]", 0, "", {{a, 100000000, true}, {b, 200000000, true}}},
        // By text only: another spelling does not select the recipient.
        {"{" + q(a) + ": 1}", "[" + q(a_upper) + "]", 0, "", {{a, 100000000, false}}},
        {"{" + q(a) + ": 1}", "[5]", -1, "JSON value is not a string as expected", {}},
        {"{" + q(a) + ": 1, " + q(a) + ": 2}", "null", -8, "Invalid parameter, duplicated address: " + a,
         {{a, 100000000, false}}},
        {"{" + q(a) + ": 1, " + q(a_upper) + ": 2}", "null", -8, "Invalid parameter, duplicated address: " + a_upper,
         {{a, 100000000, false}}},
        {"{\"nonsense\": 1}", "null", -5, "Invalid Zelno address: nonsense", {}},
        {"{" + q(main_address) + ": 1}", "null", -5, "Invalid Zelno address: " + main_address, {}},
        // The address is judged before the amount of the same key.
        {"{\"nonsense\": -1}", "null", -5, "Invalid Zelno address: nonsense", {}},
        {"{" + q(a) + ": 0.000000001}", "null", -3, "Invalid amount", {}},
        {"{" + q(a) + ": -1}", "null", -3, "Amount out of range", {}},
        {"{" + q(a) + ": 21000000001}", "null", -3, "Amount out of range", {}},
        {"{" + q(a) + ": true}", "null", -3, "Amount is not a number or string", {}},
        {"{" + q(a) + ": 1, " + q(b) + ": \"x\"}", "null", -3, "Invalid amount", {{a, 100000000, false}}},
        // Post-quantum destinations are destinations like any other while "pqr" is active.
        {"{" + q(mldsa) + ": 1, " + q(slhdsa) + ": 2}", "[" + q(slhdsa) + "]", 0, "",
         {{mldsa, 100000000, false}, {slhdsa, 200000000, true}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.amounts + " / " + r.subtract);
        std::vector<CRecipient> out;
        const WalletRpcOutcome outcome = Parse(r.amounts, r.subtract, out);
        EXPECT_EQ(outcome.code, r.code);
        EXPECT_EQ(outcome.message, r.message);
        ASSERT_EQ(out.size(), r.recipients.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].scriptPubKey, GetScriptForDestination(DecodeDestination(r.recipients[i].address)));
            EXPECT_EQ(out[i].nAmount, r.recipients[i].amount);
            EXPECT_EQ(out[i].fSubtractFeeFromAmount, r.recipients[i].subtract);
        }
    }
}

// A key pasted as a recipient of sendtoaddress or sendmany is named, never
// repeated, before anything is spent; other refused addresses are quoted.
TEST_F(WalletPayments, KeyTextsAsRecipientsAreNotRepeated)
{
    FundWallet({100000000});
    for (const test::SampleText& s : test::SampleTexts()) {
        UniValue to_address(UniValue::VARR);
        to_address.push_back(s.text);
        to_address.push_back(0.1);
        UniValue amounts(UniValue::VOBJ);
        amounts.pushKV(s.text, 0.1);
        UniValue to_many(UniValue::VARR);
        to_many.push_back("");
        to_many.push_back(amounts);
        const std::string expected =
            "Invalid Zelno address: " + (s.kind.empty() ? s.text : test::WithheldWords(s.kind, "an address"));
        for (const auto& [method, params] : {std::pair{"sendtoaddress", to_address}, std::pair{"sendmany", to_many}}) {
            const WalletRpcOutcome outcome = Rpc(method, params.write());
            EXPECT_EQ(outcome.code, -5) << method << " " << s.label;
            EXPECT_EQ(outcome.message, expected) << method << " " << s.label;
            if (!s.kind.empty()) {
                EXPECT_FALSE(test::QuotesPartOf(outcome.message, s.text)) << method << " " << s.label;
            }
        }
    }
    EXPECT_EQ(TxCount(), 1u);
}

TEST_F(WalletPayments, CommandsPayAndKeepTheirComments)
{
    FundWallet({100000000, 100000000});
    const std::string a = ForeignAddress(0x01), b = ForeignAddress(0x02);
    const UniValue verbose = RpcOk("sendtoaddress", "[\"" + a + "\", 0.1, \"rent\", \"\", false, null, null, null, null, "
                                                    "150, true]");
    ASSERT_EQ(verbose.getKeys(), (std::vector<std::string>{"txid", "fee_reason"}));
    EXPECT_EQ(verbose["fee_reason"].get_str(), "PayTxFee set");
    {
        LOCK(m_wallet->m_wallet_lock);
        const CWalletTx* wtx = m_wallet->GetWalletTx(uint256S(verbose["txid"].get_str()));
        ASSERT_NE(wtx, nullptr);
        EXPECT_EQ(wtx->mapValue, (mapValue_t{{"comment", "rent"}}));
        // An explicit rate signals replaceability unless told otherwise.
        EXPECT_EQ(wtx->tx->vin[0].nSequence, 0xfffffffdu);
    }
    const WalletRpcOutcome many = Rpc("sendmany", "[\"\", {\"" + a + "\": 0.2, \"" + b + "\": 0.3}, 99, \"split\", [\"" +
                                                      b + "\"], false]");
    ASSERT_EQ(many.code, 0) << many.message;
    LOCK(m_wallet->m_wallet_lock);
    const CWalletTx* wtx = m_wallet->GetWalletTx(uint256S(many.result.get_str()));
    ASSERT_NE(wtx, nullptr);
    EXPECT_EQ(wtx->mapValue, (mapValue_t{{"comment", "split"}}));
    CAmount to_a = 0, to_b = 0;
    for (const CTxOut& out : wtx->tx->vout) {
        if (out.scriptPubKey == GetScriptForDestination(DecodeDestination(a))) to_a = out.nValue;
        if (out.scriptPubKey == GetScriptForDestination(DecodeDestination(b))) to_b = out.nValue;
    }
    EXPECT_EQ(to_a, 20000000);
    EXPECT_LT(to_b, 30000000); // b bore the fee
    EXPECT_GT(to_b, 29000000);
    EXPECT_EQ(wtx->tx->vin[0].nSequence, CTxIn::SEQUENCE_FINAL - 1);
}

TEST_F(WalletPayments, AvoidReuseFollowsTheWalletFlagUnlessGiven)
{
    const std::vector<CTxDestination> dests = FundWallet({100000000, 100000000});
    m_wallet->SetWalletFlag(WALLET_FLAG_AVOID_REUSE);
    {
        LOCK(m_wallet->m_wallet_lock);
        WalletBatch batch(m_wallet->GetDatabase());
        ASSERT_TRUE(m_wallet->SetAddressUsed(batch, dests[0], true));
        m_wallet->MarkDestinationsDirty({dests[0]});
    }
    const std::string to = "\"" + ForeignAddress(0x07) + "\", 1.5";
    // Absent: the flag holds, so the coin at the used address is left alone.
    WalletRpcOutcome out = Rpc("sendtoaddress", "[" + to + "]");
    EXPECT_EQ(out.code, -6);
    EXPECT_EQ(out.message, "Insufficient funds");
    EXPECT_EQ(Rpc("sendtoaddress", "[" + to + ", null, null, false, null, null, null, true]").code, -6);
    // false: both coins may be spent.
    out = Rpc("sendtoaddress", "[" + to + ", null, null, false, null, null, null, false]");
    EXPECT_EQ(out.code, 0) << out.message;
}

class WalletPaymentsPqrInactive : public WalletPayments
{
protected:
    // "pqr" activates by height alone; this chain never reaches the height.
    WalletPaymentsPqrInactive() : WalletPayments({{"-vbparams", "pqr:0:9999999999:100000"}}) {}
};

TEST_F(WalletPaymentsPqrInactive, PostQuantumRecipientsAreRefusedBeforeAnythingIsMade)
{
    ASSERT_FALSE(m_chain->isDeploymentActive(Consensus::DEPLOYMENT_PQR));
    FundWallet({100000000});
    const size_t before = TxCount();
    const std::string gate = "Post-quantum addresses are not available before PQR activation";
    const std::string mldsa = EncodeDestination(WitnessV2MLDSA(uint256::ONE));
    const std::string slhdsa = EncodeDestination(WitnessV3SLHDSA(uint256::ONE));
    const std::string other = ForeignAddress(0x01);
    for (const std::string& pq : {mldsa, slhdsa}) {
        SCOPED_TRACE(pq);
        std::vector<CRecipient> out;
        WalletRpcOutcome outcome = Parse("{\"" + other + "\": 1, \"" + pq + "\": 1}", "null", out);
        EXPECT_EQ(outcome.code, -8);
        EXPECT_EQ(outcome.message, gate);
        outcome = Rpc("sendtoaddress", "[\"" + pq + "\", 0.1]");
        EXPECT_EQ(outcome.code, -8);
        EXPECT_EQ(outcome.message, gate);
        outcome = Rpc("sendmany", "[\"\", {\"" + other + "\": 0.1, \"" + pq + "\": 0.1}]");
        EXPECT_EQ(outcome.code, -8);
        EXPECT_EQ(outcome.message, gate);
    }
    EXPECT_EQ(TxCount(), before);
    EXPECT_EQ(m_mempool->size(), 0u);
    // Ordinary payments go on.
    EXPECT_EQ(Rpc("sendtoaddress", "[\"" + other + "\", 0.1]").code, 0);
    EXPECT_EQ(TxCount(), before + 1);
}

// A payment refused for its amount or for the funds answers that reason and
// writes nothing: not the change address it would have used, nor the look-ahead
// (or a legacy wallet's key pool) a payment or a new address left to be filled
// later; also when the file takes no writes. The file's rows are read by the
// sqlite3 tool before and after.
enum class Refusal { AMOUNT_TOO_SMALL, INSUFFICIENT_FUNDS };
using RefusedRow =
    std::tuple<Refusal, /*file refusing writes=*/bool, /*after a payment with change=*/bool, /*legacy=*/bool>;
void PrintTo(Refusal r, std::ostream* os) { *os << (r == Refusal::AMOUNT_TOO_SMALL ? "amount too small" : "insufficient funds"); }

class WalletPaymentRefusedWritesNothing : public WalletPayments, public ::testing::WithParamInterface<RefusedRow>
{
protected:
    WalletPaymentRefusedWritesNothing() { m_legacy = std::get<3>(GetParam()); }
    /** Every row of the wallet's file, read while its connection is closed. */
    std::string FileRows()
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->GetDatabase().Close();
        int status = -1;
        const std::string out = RunCommand("sqlite3 '" + m_wallet->GetDatabase().Filename() +
                                               "' \"SELECT hex(key) || ' ' || hex(value) FROM main ORDER BY key;\" 2>&1",
                                           &status);
        m_wallet->GetDatabase().Open();
        EXPECT_EQ(status, 0) << out;
        return out;
    }
};

TEST_P(WalletPaymentRefusedWritesNothing, AnswersTheReasonAndTheFileStaysAsItWas)
{
    const auto [refusal, refusing, after_change, legacy] = GetParam();
    FundWallet({100000000, 100000000});
    if (after_change) {
        const WalletRpcOutcome paid = Rpc("sendtoaddress", "[\"" + ForeignAddress(0x05) + "\", 0.3]");
        ASSERT_EQ(paid.code, 0) << paid.message;
        LOCK(m_wallet->m_wallet_lock);
        ASSERT_EQ(m_wallet->GetWalletTx(uint256S(paid.result.get_str()))->tx->vout.size(), 2u);
    }
    const size_t records = TxCount();
    const std::string params = refusal == Refusal::AMOUNT_TOO_SMALL ? "[\"" + NewAddress() + "\", 0]"
                                                                    : "[\"" + ForeignAddress(0x06) + "\", 2.5]";
    const std::string with_address = FileRows(); // NewAddress stored its own use
    ASSERT_FALSE(with_address.empty());
    sqlite3* db = dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase()).m_db;
    int commits = 0;
    sqlite3_commit_hook(db, refusing ? +[](void* n) { ++*static_cast<int*>(n); return 1; }
                                     : +[](void* n) { ++*static_cast<int*>(n); return 0; }, &commits);
    const WalletRpcOutcome out = Rpc("sendtoaddress", params);
    sqlite3_commit_hook(db, nullptr, nullptr);
    EXPECT_EQ(out.code, -6) << out.message;
    EXPECT_EQ(out.message, refusal == Refusal::AMOUNT_TOO_SMALL ? "Transaction amount too small" : "Insufficient funds");
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(TxCount(), records);
    EXPECT_EQ(FileRows(), with_address);
    // Nothing was refused for good: the next payment is made and stored.
    const WalletRpcOutcome next = Rpc("sendtoaddress", "[\"" + ForeignAddress(0x07) + "\", 0.1]");
    EXPECT_EQ(next.code, 0) << next.message;
    EXPECT_NE(FileRows(), with_address);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WalletPaymentRefusedWritesNothing,
    ::testing::Combine(::testing::Values(Refusal::AMOUNT_TOO_SMALL, Refusal::INSUFFICIENT_FUNDS), ::testing::Bool(),
                       ::testing::Bool(), ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == Refusal::AMOUNT_TOO_SMALL ? "TooSmall" : "NoFunds") +
               (std::get<1>(info.param) ? "Refusing" : "Writable") +
               (std::get<2>(info.param) ? "AfterChange" : "Fresh") + (std::get<3>(info.param) ? "Legacy" : "");
    });

// A payment that could not be stored answers -4 instead of its txid and leaves
// nothing behind: nothing in the file, nothing in the pool, the wallet's records,
// balance and history as before, and nothing for the resubmission to offer later.
// The failing commit is the record's (the second: the change address's comes
// first) or the change address's own, which is no lack of funds either.
struct NotStoredRow {
    const char* command;
    const char* params;
    int failing_commit;
    const char* message;
};

void PrintTo(const NotStoredRow& row, std::ostream* os) { *os << row.command << ", commit " << row.failing_commit; }

class WalletPaymentNotStored : public WalletPayments, public ::testing::WithParamInterface<NotStoredRow>
{
};

TEST_P(WalletPaymentNotStored, AnswersAnErrorAndLeavesNoTrace)
{
    m_wallet->SetBroadcastTransactions(true);
    FundWallet({100000000, 100000000});
    const auto stored = [&] { return StoredTxRecords(); };
    const std::string before = stored();
    ASSERT_EQ(before, "1\n");
    const std::string balance = RpcOk("getbalances", "[]").write();
    const size_t history = RpcOk("listtransactions", "[]").size();
    const size_t records = TxCount();

    std::string params = GetParam().params;
    params.replace(params.find("TO"), 2, ForeignAddress(0x09));
    sqlite3* db = dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase()).m_db;
    struct Hook {
        int commits{0};
        int failing{0};
    } hook{0, GetParam().failing_commit};
    const size_t pooled = m_mempool->size();
    sqlite3_commit_hook(db, [](void* h) {
        Hook& hk = *static_cast<Hook*>(h);
        return ++hk.commits >= hk.failing ? 1 : 0;
    }, &hook);
    const WalletRpcOutcome out = Rpc(GetParam().command, params);
    sqlite3_commit_hook(db, nullptr, nullptr);
    EXPECT_EQ(hook.commits, GetParam().failing_commit);
    EXPECT_EQ(out.code, -4) << out.result.write();
    // The change address's refusal names the file and why.
    const std::string file = std::string(GetParam().message) == ADDRESS_NOT_STORED_ERROR
                                 ? " " + m_wallet->GetDatabase().Filename() +
                                       ": the write failed (see debug.log); the wallet takes no writes since a "
                                       "transaction could not be committed, until it is unloaded and loaded again "
                                       "(unloadwallet, then loadwallet)"
                                 : "";
    EXPECT_EQ(out.message, GetParam().message + file);
    EXPECT_EQ(m_mempool->size(), pooled);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(TxCount(), records);
    EXPECT_EQ(RpcOk("getbalances", "[]").write(), balance);
    EXPECT_EQ(RpcOk("listtransactions", "[]").size(), history);
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->ReacceptWalletTransactions();
    }
    EXPECT_EQ(m_mempool->size(), pooled);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WalletPaymentNotStored,
    ::testing::Values(NotStoredRow{"sendtoaddress", R"(["TO", 0.5])", 2, TX_NOT_STORED_ERROR},
                      NotStoredRow{"sendmany", R"(["", {"TO": 0.5}])", 2, TX_NOT_STORED_ERROR},
                      NotStoredRow{"send", R"([{"TO": 0.5}])", 2, TX_NOT_STORED_ERROR},
                      NotStoredRow{"sendtoaddress", R"(["TO", 0.5])", 1, ADDRESS_NOT_STORED_ERROR},
                      NotStoredRow{"sendmany", R"(["", {"TO": 0.5}])", 1, ADDRESS_NOT_STORED_ERROR},
                      NotStoredRow{"send", R"([{"TO": 0.5}])", 1, ADDRESS_NOT_STORED_ERROR}),
    [](const auto& info) {
        return std::string(info.param.command) + (info.param.failing_commit == 1 ? "ChangeAddress" : "Record");
    });

// A payment the node refuses whose erase cannot be committed answers -4 saying
// that the file keeps it, not the -26 of a payment gone: the wallet's records,
// history and balance show it as the file holds it (marked abandoned when that
// third commit could be made, else spending its coin), and the resubmission does
// not offer it to the node, which would now take it.
struct RefusedKeptRow {
    const char* command;
    const char* params;
    bool abandoned;
};

void PrintTo(const RefusedKeptRow& row, std::ostream* os) { *os << row.command << (row.abandoned ? ", abandoned" : ""); }

class WalletPaymentRefusedKept : public WalletPayments, public ::testing::WithParamInterface<RefusedKeptRow>
{
};

TEST_P(WalletPaymentRefusedKept, AnswersWhatTheFileKeeps)
{
    m_wallet->SetBroadcastTransactions(true);
    FundWallet({100000000});
    // Taken by the node, each spending the change of the one before: the last
    // change, two unconfirmed payments deep, is the wallet's only coin.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Rpc("sendtoaddress", "[\"" + ForeignAddress(0x0b) + "\", 0.1]").code, 0);
    }
    SyncWithValidationInterfaceQueue();
    const auto stored = [&] { return StoredTxRecords(); };
    ASSERT_EQ(stored(), "3\n");
    const auto balance = [&] { return AmountFromValue(RpcOk("getbalance", "[]")); };
    const CAmount before = balance();
    ASSERT_GT(before, 0);
    const size_t history = RpcOk("listtransactions", "[]").size();
    std::set<uint256> known;
    {
        LOCK(m_wallet->m_wallet_lock);
        for (const auto& [txid, wtx] : m_wallet->mapWallet) known.insert(txid);
    }
    const size_t pooled = m_mempool->size();

    std::string params = GetParam().params;
    params.replace(params.find("TO"), 2, ForeignAddress(0x09));
    sqlite3* db = dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase()).m_db;
    // The change address, the record, the erase (failing), the abandoned mark.
    struct Hook {
        int commits{0};
        int last_failing{0};
    } hook{0, GetParam().abandoned ? 3 : 1000};
    WalletRpcOutcome out;
    {
        // Two unconfirmed ancestors are too many: the node refuses a spend of the change.
        const ScopedArg limit("-limitancestorcount", "2");
        sqlite3_commit_hook(db, [](void* h) {
            Hook& hk = *static_cast<Hook*>(h);
            ++hk.commits;
            return hk.commits >= 3 && hk.commits <= hk.last_failing ? 1 : 0;
        }, &hook);
        out = Rpc(GetParam().command, params);
        sqlite3_commit_hook(db, nullptr, nullptr);
    }
    EXPECT_EQ(hook.commits, 4);
    uint256 kept;
    {
        LOCK(m_wallet->m_wallet_lock);
        ASSERT_EQ(m_wallet->mapWallet.size(), known.size() + 1);
        for (const auto& [txid, wtx] : m_wallet->mapWallet) {
            if (!known.count(txid)) kept = txid;
        }
        EXPECT_EQ(m_wallet->mapWallet.at(kept).isAbandoned(), GetParam().abandoned);
    }
    const std::string refused = "The node refused the transaction (too-long-mempool-chain, too many unconfirmed "
                                "ancestors [limit: 2]), and it could not be removed from the wallet file: ";
    EXPECT_EQ(out.code, -4) << out.result.write();
    EXPECT_EQ(out.message, refused + (GetParam().abandoned
                                          ? "it stays there marked abandoned, so it will not be sent, and its coins "
                                            "can be spent again"
                                          : "it stays there unsent and holds its coins. A start or load of the "
                                            "wallet with broadcasting on offers it to the node again: start with "
                                            "-walletbroadcast=0 and call abandontransaction " +
                                                kept.GetHex() + " to release its coins"));
    EXPECT_EQ(m_mempool->size(), pooled);
    EXPECT_EQ(stored(), "4\n");
    // Abandoned, the change is free again; else the payment the node does not
    // hold spends it, and its own change, outside the mempool, is not trusted.
    EXPECT_EQ(balance(), GetParam().abandoned ? before : 0);
    const UniValue listed = RpcOk("listtransactions", "[]");
    ASSERT_EQ(listed.size(), history + 1);
    const UniValue& entry = listed[listed.size() - 1];
    EXPECT_EQ(entry["txid"].get_str(), kept.GetHex());
    EXPECT_EQ(entry["abandoned"].get_bool(), GetParam().abandoned);
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->ReacceptWalletTransactions();
    }
    EXPECT_EQ(m_mempool->size(), pooled);
    EXPECT_FALSE(m_mempool->exists(GenTxid::Txid(kept)));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WalletPaymentRefusedKept,
    ::testing::Values(RefusedKeptRow{"sendtoaddress", R"(["TO", 0.5])", true},
                      RefusedKeptRow{"sendmany", R"(["", {"TO": 0.5}])", true},
                      RefusedKeptRow{"send", R"([{"TO": 0.5}])", true},
                      RefusedKeptRow{"sendtoaddress", R"(["TO", 0.5])", false},
                      RefusedKeptRow{"sendmany", R"(["", {"TO": 0.5}])", false},
                      RefusedKeptRow{"send", R"([{"TO": 0.5}])", false}),
    [](const auto& info) { return std::string(info.param.command) + (info.param.abandoned ? "Abandoned" : "Held"); });

// At the mempool's chain limit (25 unconfirmed in a row) each payment command
// answers either a txid the mempool holds or the mempool's refusal (-26), and the
// balance is the model's: what was funded less what the answered payments spent.
TEST_F(WalletPayments, ChainLimitAnswersAPooledPaymentOrTheRefusal)
{
    m_wallet->SetBroadcastTransactions(true);
    FundWallet({10 * COIN});
    CAmount model = 10 * COIN;
    const std::string to = ForeignAddress(0x0a);
    // Both negative in the answer: what the payment took from the wallet.
    const auto spent_by = [&](const std::string& txid) {
        const UniValue tx = RpcOk("gettransaction", "[\"" + txid + "\"]");
        int64_t amount = 0, fee = 0;
        EXPECT_TRUE(ParseFixedPoint(tx["amount"].getValStr(), 8, &amount));
        EXPECT_TRUE(ParseFixedPoint(tx["fee"].getValStr(), 8, &fee));
        return -(amount + fee);
    };
    const auto balance = [&] { return AmountFromValue(RpcOk("getbalance", "[]")); };
    struct Row {
        const char* command;
        std::string params;
    };
    const std::vector<Row> rows = {
        {"sendtoaddress", "[\"" + to + "\", 0.01]"},
        {"sendmany", "[\"\", {\"" + to + "\": 0.01}]"},
        {"send", "[{\"" + to + "\": 0.01}]"},
    };
    int refusals = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        std::vector<CMutableTransaction> chain;
        const auto answered = [&](const WalletRpcOutcome& out) {
            const std::string txid = out.result.isStr() ? out.result.get_str() : out.result["txid"].get_str();
            const CTransactionRef tx = m_mempool->get(uint256S(txid));
            EXPECT_TRUE(tx) << txid << " answered, not in the mempool";
            if (tx) chain.emplace_back(*tx);
            model -= spent_by(txid);
        };
        // Each spends the change of the one before: the wallet has no other coin.
        for (int i = 0; i < 25; ++i) {
            const WalletRpcOutcome out = Rpc("sendtoaddress", "[\"" + to + "\", 0.01]");
            ASSERT_EQ(out.code, 0) << i << ": " << out.message;
            answered(out);
        }
        EXPECT_EQ(balance(), model);
        const size_t records = TxCount();
        const WalletRpcOutcome out = Rpc(r.command, r.params);
        if (out.code == 0) {
            answered(out);
        } else {
            ++refusals;
            EXPECT_EQ(out.code, -26) << out.message;
            EXPECT_EQ(out.message.rfind("too-long-mempool-chain", 0), 0u) << out.message;
            EXPECT_EQ(TxCount(), records);
        }
        EXPECT_EQ(balance(), model);
        // Mined: the next row starts a chain from the confirmed change.
        ConnectOrFail(BuildBlock(chain));
        SyncWithValidationInterfaceQueue();
        EXPECT_EQ(balance(), model);
    }
    // The table did reach the limit.
    EXPECT_GT(refusals, 0);
}

// A disk whose database syncs, on one thread, each wait for the test to let them
// through, so that the test can look at the wallet while a commit is syncing.
class WalletPaymentSlowSync : public WalletPayments
{
protected:
    void SetUp() override
    {
        WalletPayments::SetUp();
        // SQLite stays initialised while this lives, so the stand-in stays the
        // default file system; the wallet's file is opened again on it.
        m_keep_sqlite = CreateMockWalletDatabase();
        m_shim = std::make_unique<SqliteVfsShim>([this](SqliteVfsShim::File file, SqliteVfsShim::Op op, sqlite3_int64, int) {
            if (op == SqliteVfsShim::Op::SYNC && file == SqliteVfsShim::File::DATABASE) HoldSync();
            return SQLITE_OK;
        });
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->GetDatabase().Close();
        m_wallet->GetDatabase().Open();
    }
    void TearDown() override
    {
        WalletPayments::TearDown();
        m_shim.reset();
        m_keep_sqlite.reset();
    }
    /** A thread that pays amount (0.5 when not given) to address with its syncs
     *  held; paid and done are set, done under m_mutex, once the payment is
     *  answered. */
    std::thread PayHeld(const std::string& address, WalletRpcOutcome& paid, bool& done, const std::string& amount = "0.5")
    {
        return std::thread([this, address, amount, &paid, &done] {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_held_thread = std::this_thread::get_id();
            }
            paid = Rpc("sendtoaddress", "[\"" + address + "\", " + amount + "]");
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held_thread = std::thread::id{};
            done = true;
            m_changed.notify_all();
        });
    }
    /** On the held thread: waits until let through (or a generous deadline, so
     *  that a reader that cannot answer fails the test instead of hanging it). */
    void HoldSync()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (std::this_thread::get_id() != m_held_thread) return;
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds{30}, [&] { return m_passed > 0; });
        if (m_passed > 0) --m_passed;
        --m_waiting;
        m_changed.notify_all();
    }

    /** Lets the held thread's syncs through one by one until its payment is
     *  answered (done), calling at_held at each while it waits. */
    void ReleaseHeldSyncs(const bool& done, const std::function<void()>& at_held)
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_passed == 0 && (m_waiting > 0 || done); });
                if (m_waiting == 0) return;
            }
            at_held();
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_passed;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_held_thread;
    int m_waiting{0};
    int m_passed{0};
    std::unique_ptr<SQLiteDatabase> m_keep_sqlite;
    std::unique_ptr<SqliteVfsShim> m_shim;
};

// While a payment's commits sync (the change address's and the record's), the
// paying wallet's history, balances and coins answer, all as they were before
// the payment; once the payment is answered its history holds it.
TEST_F(WalletPaymentSlowSync, HistoryAnswersWhileAPaymentSyncsAndShowsTheStateBefore)
{
    m_wallet->SetBroadcastTransactions(true);
    FundWallet({100000000, 100000000});
    const std::string before = RpcOk("listtransactions", "[]").write();
    const std::string balance = RpcOk("getbalances", "[]").write();
    const std::string coins = RpcOk("listunspent", "[0]").write();

    WalletRpcOutcome paid;
    bool done = false;
    std::thread payer = PayHeld(ForeignAddress(0x0a), paid, done);
    int held = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_passed == 0 && (m_waiting > 0 || done); });
            if (m_waiting == 0) break;
        }
        ++held;
        // Asked while the sync waits: answered before it is let through.
        EXPECT_EQ(RpcOk("listtransactions", "[]").write(), before) << "sync " << held;
        EXPECT_EQ(RpcOk("getbalances", "[]").write(), balance) << "sync " << held;
        EXPECT_EQ(RpcOk("listunspent", "[0]").write(), coins) << "sync " << held;
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_EQ(m_waiting, 1) << "sync " << held << " went on before the reader answered";
        ++m_passed;
        m_changed.notify_all();
    }
    payer.join();
    ASSERT_EQ(paid.code, 0) << paid.message;
    // The change address's commit and the record's.
    EXPECT_GE(held, 2);
    const UniValue history = RpcOk("listtransactions", "[]");
    bool listed = false;
    for (const UniValue& entry : history.getValues()) listed |= find_value(entry, "txid").get_str() == paid.result.get_str();
    EXPECT_TRUE(listed) << history.write();
}

// A payment's funding record removed (removeprunedfunds) while the payment's
// commits sync, the wallet lock let go meanwhile: the payment is still answered
// as sent and is in the mempool and the wallet, instead of failing after its
// record reached the file, whence a later start would send it unasked.
TEST_F(WalletPaymentSlowSync, AFundingRecordRemovedWhileThePaymentSyncsLeavesThePaymentWhole)
{
    m_wallet->SetBroadcastTransactions(true);
    FundWallet({100000000});
    const UniValue coins = RpcOk("listunspent", "[]");
    ASSERT_EQ(coins.size(), 1u) << coins.write();
    const std::string parent = find_value(coins[0], "txid").get_str();

    WalletRpcOutcome paid;
    bool done = false;
    std::thread payer = PayHeld(ForeignAddress(0x0b), paid, done);
    WalletRpcOutcome removed;
    std::thread remover;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_passed == 0 && (m_waiting > 0 || done); });
            if (m_waiting == 0) break;
        }
        if (!remover.joinable()) {
            remover = std::thread([&] { removed = Rpc("removeprunedfunds", "[\"" + parent + "\"]"); });
            // Once the remover holds the wallet lock it waits for the held commit,
            // and takes the wallet before the payer can take the lock back.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
            for (;;) {
                {
                    TRY_LOCK(m_wallet->m_wallet_lock, free);
                    if (!free) break;
                }
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the remover never took the wallet lock";
                std::this_thread::sleep_for(std::chrono::milliseconds{1});
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_passed;
        m_changed.notify_all();
    }
    payer.join();
    ASSERT_TRUE(remover.joinable()) << "no commit of the payment synced";
    remover.join();
    EXPECT_EQ(removed.code, 0) << removed.message;
    ASSERT_EQ(paid.code, 0) << paid.message;
    const std::string txid = paid.result.get_str();
    EXPECT_TRUE(m_mempool->exists(uint256S(txid)));
    // Its debit went with the funding record, but the wallet holds the payment.
    EXPECT_EQ(Rpc("gettransaction", "[\"" + txid + "\"]").code, 0);
}

struct ChangeFundingCase {
    const char* name;
    /** Payments from the wallet's one coin of 1.0 in all, the first whose commits sync held. */
    int payments;
    const char* first_amount;
    const char* other_amount;
    /** Every one sent; else each after the first is refused at once, without waiting. */
    bool all_sent;
};

class WalletPaymentChangeFunding : public WalletPaymentSlowSync, public ::testing::WithParamInterface<ChangeFundingCase>
{
};

// Payments that only the change of others can fund, asked for while the first
// one's commits sync with its coin held: each waits for the payments in flight
// and pays from their change, all are sent, each spending its predecessor's
// change, instead of one that starts while another holds that change being
// refused for funds the wallet has. A payment that the coins and every change
// to come together cannot fund is refused at once, without waiting (the first,
// which it would wait for, is held until it answers).
TEST_P(WalletPaymentChangeFunding, PaysFromTheChangeOfThePaymentsInFlightOrIsRefusedAtOnce)
{
    const ChangeFundingCase& c = GetParam();
    m_wallet->SetBroadcastTransactions(true);
    FundWallet({100000000});
    // A change address for each payment without a top-up, as at the default
    // -keypool: past them a payment writes first, under the lock, which waits
    // for the held sync.
    ASSERT_TRUE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->TopUpKeyPool(24)));
    const int others = c.payments - 1;
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::thread::id> waited; // mutex
    int answered = 0;                 // mutex
    m_wallet->m_payment_stage_hook_for_test = [&](const std::string& at) {
        if (at != "waiting") return;
        std::lock_guard<std::mutex> lock(mutex);
        waited.insert(std::this_thread::get_id());
        changed.notify_all();
    };
    WalletRpcOutcome first;
    std::vector<WalletRpcOutcome> paid(static_cast<size_t>(others));
    bool done = false;
    std::thread payer = PayHeld(ForeignAddress(0x0c), first, done, c.first_amount);
    std::vector<std::thread> payers;
    ReleaseHeldSyncs(done, [&] {
        if (!payers.empty()) return;
        for (int i = 0; i < others; ++i) {
            payers.emplace_back([&, i] {
                paid[static_cast<size_t>(i)] = Rpc("sendtoaddress", "[\"" + ForeignAddress(static_cast<unsigned char>(0x40 + i)) +
                                                                       "\", " + c.other_amount + "]");
                std::lock_guard<std::mutex> lock(mutex);
                ++answered;
                changed.notify_all();
            });
        }
        // Each waits for the held payment, or has answered without it.
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, PATIENCE, [&] { return static_cast<int>(waited.size()) + answered >= others; }))
            << "a payment neither waited nor answered";
    });
    payer.join();
    for (std::thread& t : payers) t.join();
    m_wallet->m_payment_stage_hook_for_test = nullptr;
    ASSERT_EQ(first.code, 0) << first.message;
    if (!c.all_sent) {
        for (const WalletRpcOutcome& refused : paid) {
            EXPECT_EQ(refused.code, RPC_WALLET_INSUFFICIENT_FUNDS) << refused.message;
            EXPECT_EQ(refused.message, "Insufficient funds");
        }
        EXPECT_TRUE(waited.empty()) << "refused after waiting";
        return;
    }
    // Every payment in the mempool, each spending the change of one before it.
    std::set<uint256> sent{uint256S(first.result.get_str())};
    EXPECT_TRUE(m_mempool->exists(*sent.begin()));
    for (const WalletRpcOutcome& outcome : paid) {
        ASSERT_EQ(outcome.code, 0) << outcome.message;
        sent.insert(uint256S(outcome.result.get_str()));
    }
    ASSERT_EQ(sent.size(), static_cast<size_t>(c.payments));
    std::set<COutPoint> spent;
    for (const uint256& txid : sent) {
        const CTransactionRef tx = m_mempool->get(txid);
        ASSERT_TRUE(tx) << txid.GetHex() << " is not in the mempool";
        for (const CTxIn& in : tx->vin) {
            EXPECT_TRUE(spent.insert(in.prevout).second) << in.prevout.ToString();
            if (txid != uint256S(first.result.get_str())) {
                EXPECT_TRUE(sent.count(in.prevout.hash)) << "not a change";
            }
        }
    }
}

std::string ChangeFundingName(const ::testing::TestParamInfo<ChangeFundingCase>& info) { return info.param.name; }
void PrintTo(const ChangeFundingCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, WalletPaymentChangeFunding,
                         ::testing::Values(ChangeFundingCase{"Two", 2, "0.5", "0.3", true},
                                           ChangeFundingCase{"Three", 3, "0.05", "0.05", true},
                                           ChangeFundingCase{"Six", 6, "0.05", "0.05", true},
                                           ChangeFundingCase{"Eight", 8, "0.05", "0.05", true},
                                           ChangeFundingCase{"TooLittleForTheSecond", 2, "0.5", "0.6", false},
                                           ChangeFundingCase{"TooLittleForAnyOther", 4, "0.5", "0.6", false}),
                         ChangeFundingName);

// A payment from the change of a replaceable parent, whose commits sync while
// the parent is bumped: the bump is refused, the payment being the parent's
// descendant, and the payment is sent, instead of the bump replacing the parent
// under it, the mempool then refusing the payment and the wallet erasing it.
TEST_F(WalletPaymentSlowSync, ABumpOfTheParentOfACommittingPaymentIsRefused)
{
    m_wallet->SetBroadcastTransactions(true);
    FundWallet({100000000});
    const std::string parent =
        RpcOk("sendtoaddress", "[\"" + ForeignAddress(0x0e) + "\", 0.2, \"\", \"\", false, true]").get_str();
    WalletRpcOutcome paid, bumped;
    bool done = false;
    std::atomic<bool> bump_answered{false};
    std::thread payer = PayHeld(ForeignAddress(0x0f), paid, done);
    std::thread bumper;
    ReleaseHeldSyncs(done, [&] {
        if (bumper.joinable()) return;
        bumper = std::thread([&] {
            bumped = Rpc("bumpfee", "[\"" + parent + "\"]");
            bump_answered = true;
        });
        // Answered, or (holding the wallet lock) waiting for the file the held
        // commit holds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
        while (!bump_answered && m_wallet->GetDatabase().m_writer_lock.Waiting() == 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the bump neither answered nor wrote";
            std::this_thread::yield();
        }
    });
    payer.join();
    ASSERT_TRUE(bumper.joinable()) << "no commit of the payment synced";
    bumper.join();
    EXPECT_EQ(bumped.code, RPC_INVALID_PARAMETER) << bumped.message;
    EXPECT_EQ(bumped.message, "Transaction has descendants in the wallet");
    ASSERT_EQ(paid.code, 0) << paid.message;
    EXPECT_TRUE(m_mempool->exists(uint256S(paid.result.get_str())));
    EXPECT_TRUE(m_mempool->exists(uint256S(parent)));
}

} // namespace
} // namespace test
