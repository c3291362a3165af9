// Building transactions from a wallet's coins on the chain-state fixture: the
// coins come from blocks the fixture mines, every created transaction is read
// back by an independent Python serializer (fee, signed size against the
// estimate, rate) and, when signed at a relayable rate, tried against the
// node's mempool.

#include <consensus/validation.h>
#include <crypto/sha256.h>
#include <key.h>
#include <policy/policy.h>
#include <rpc/check.h>
#include <streams.h>
#include <test/interfaces/chain_fixture.h>
#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/lib/scoped_arg.h>
#include <util/rbf.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <validation.h>
#include <wallet/coincontrol.h>
#include <wallet/spend.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace wallet;

namespace test {
namespace {

/** The rate every build pays without an estimator: -fallbackfee's default. */
constexpr CAmount FALLBACK_RATE = DEFAULT_FALLBACK_FEE;
/** Change at most this is dropped: a P2WPKH change output (31 vbytes at the
 *  fallback rate) plus spending it later (68 vbytes at the discard rate, which is
 *  -discardfee's default raised to the dust relay rate). */
constexpr CAmount P2WPKH_COST_OF_CHANGE =
    31 * FALLBACK_RATE / 1000 + 68 * std::max(DEFAULT_DISCARD_FEE, DUST_RELAY_TX_FEE) / 1000;

/** What one CreateTransaction call gave back. */
struct Built {
    bool ok{false};
    CTransactionRef tx;
    CAmount fee{0};
    int change_pos{-1};
    bilingual_str error;
};

class CreateTransaction : public ChainInterfaceTest
{
protected:
    static void SetUpTestSuite()
    {
        InitValidationOnce();
        // The hashing node start-up picks: post-quantum signing is mostly SHA-256.
        SHA256AutoDetect();
    }

    void SetUp() override
    {
        ChainInterfaceTest::SetUp();
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeSQLiteDatabase(fs::path(m_dir.path().string()), DatabaseOptions{}, status, error);
        ASSERT_TRUE(db) << error.original;
        m_wallet = std::make_unique<CWallet>(m_chain.get(), "create", std::move(db));
        ASSERT_TRUE(m_wallet->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
        {
            LOCK(m_wallet->m_wallet_lock);
            m_wallet->SetupDescriptorScriptPubKeyMans();
        }
        // Coinbases mature after 8 blocks here: each Fund spends the next one.
        m_coinbases = Mine(12, SpendKind::P2WPKH);
        Sync();
        CKey other;
        other.MakeNewKey(true);
        m_payee = GetScriptForDestination(PKHash(other.GetPubKey()));
        m_witness_payee = GetScriptForDestination(WitnessV0KeyHash(other.GetPubKey()));
    }
    void TearDown() override
    {
        m_wallet.reset();
        ChainInterfaceTest::TearDown();
    }

    void Sync()
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
    }

    CScript NewScript(OutputType type)
    {
        LOCK(m_wallet->m_wallet_lock);
        CTxDestination dest;
        std::string error;
        EXPECT_TRUE(m_wallet->GetScriptPubKeyMan(type, false)->GetNewDestination(type, dest, error)) << error;
        return GetScriptForDestination(dest);
    }

    /** A transaction from the next mature coinbase paying outputs, which the
     *  wallet learns of as from the node: mined in a new block (in_block) or
     *  taken into the mempool. */
    CTransactionRef Fund(const std::vector<CTxOut>& outputs, bool in_block = true)
    {
        const Spendable coin = m_coinbases.at(m_next_coinbase++);
        CMutableTransaction mtx = MakeSpend({coin}, outputs);
        m_keys.Sign(mtx, {coin});
        if (in_block) {
            const CBlock block = BuildBlock({mtx});
            const CBlockIndex* index = ConnectOrFail(block);
            m_wallet->blockConnected(block, index->nHeight);
            return block.vTransactions.at(1);
        }
        const CTransactionRef tx = MakeTransactionRef(std::move(mtx));
        {
            LOCK(cs_main);
            const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, tx, false);
            EXPECT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
        }
        m_wallet->transactionAddedToMempool(tx, 0);
        return tx;
    }

    /** Coin control that spends exactly these outpoints. */
    static CCoinControl Only(const std::vector<COutPoint>& picks)
    {
        CCoinControl cc;
        for (const COutPoint& pick : picks) cc.SelectInput(pick);
        return cc;
    }

    Built Build(const std::vector<CRecipient>& recipients, const CCoinControl& cc, bool sign = true,
                int change_pos = -1)
    {
        Built b;
        b.change_pos = change_pos;
        FeeCalculation calc;
        b.ok = wallet::CreateTransaction(*m_wallet, recipients, b.tx, b.fee, b.change_pos, b.error, cc, calc, sign);
        return b;
    }

    /** The oracle's input line for a built transaction paying rate. */
    std::string OracleLine(const Built& b, CAmount rate, bool max_sig = false)
    {
        LOCK(m_wallet->m_wallet_lock);
        CMutableTransaction bare(*b.tx);
        std::string spent;
        for (CTxIn& in : bare.vin) {
            in.scriptSig.clear();
            in.scriptWitness.SetNull();
            const CWalletTx* prev = m_wallet->GetWalletTx(in.prevout.hash);
            spent += (spent.empty() ? "" : ",") + std::to_string(prev->tx->vout.at(in.prevout.n).nValue);
        }
        const SignedTxSize estimate = CalculateMaximumSignedTxSize(CTransaction(bare), m_wallet.get(), max_sig);
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << *b.tx;
        return HexStr(Span<const unsigned char>(reinterpret_cast<const unsigned char*>(ss.data()), ss.size())) + " " + b.tx->GetHash().ToString() + " " + spent + " " + std::to_string(estimate.vsize) +
               " " + std::to_string(rate) + " " + std::to_string(b.fee);
    }

    /** The oracle's answers ("ok <weight> <vsize>" or a broken rule), one per line. */
    static std::vector<std::string> AskOracle(const std::vector<std::string>& lines)
    {
        return RunPython(ReadFileToString(SourceDir() / "src" / "test" / "wallet" / "tx_oracle.py"), lines);
    }

    void ExpectMempoolAccepts(const CTransactionRef& tx)
    {
        LOCK(cs_main);
        const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, tx, false, /*test_accept=*/true);
        EXPECT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
    }

    TempDir m_dir;
    ScopedArg m_keypool{"-keypool", "2"};
    std::unique_ptr<CWallet> m_wallet;
    std::vector<Spendable> m_coinbases;
    size_t m_next_coinbase{0};
    CScript m_payee;         //!< someone else's P2PKH: change stays bech32
    CScript m_witness_payee; //!< the same key's P2WPKH
};

/** One scenario: what is asked, what must come back. */
struct Scenario {
    std::string name;
    /** Fills the request; may change the wallet or the clock first. */
    std::function<void(std::vector<CRecipient>&, CCoinControl&, int& change_pos, bool& sign)> request;
    /** Empty: the build succeeds. */
    std::string error;
    /** Further checks of the result. */
    std::function<void(const Built&)> check{};
    /** The rate the transaction pays (per 1,000 vbytes). */
    CAmount rate{FALLBACK_RATE};
    /** Signed at a relayable rate: the mempool must take it. */
    bool relayable{true};
    std::vector<std::pair<std::string, std::string>> args{};
};

TEST_F(CreateTransaction, ScenarioTable)
{
    const CScript a = NewScript(OutputType::BECH32);
    const CTransactionRef funds =
        Fund({CTxOut(5 * COIN, a), CTxOut(2 * COIN, a), CTxOut(COIN, a), CTxOut(COIN, a), CTxOut(3 * COIN, a)});
    const COutPoint two(funds->GetHash(), 1), one(funds->GetHash(), 2), one_b(funds->GetHash(), 3);
    const CTransactionRef pending = Fund({CTxOut(2 * COIN, a)}, /*in_block=*/false);
    const COutPoint unconfirmed(pending->GetHash(), 0);

    // What the shapes used below cost at the fallback rate, learnt from builds
    // that keep their change.
    const auto fee_of = [&](const std::vector<CRecipient>& recipients, const COutPoint& coin) {
        const Built b = Build(recipients, Only({coin}), /*sign=*/false);
        EXPECT_TRUE(b.ok && b.change_pos != -1) << b.error.original;
        return b.fee;
    };
    const CAmount fee_one_out = fee_of({{m_payee, COIN / 2, false}}, two);
    const CAmount fee_one_out_sub = fee_of({{m_payee, COIN / 2, true}}, one);
    const CAmount fee_three_out = fee_of({{m_payee, COIN / 10, false}, {m_payee, COIN / 10, false}, {m_payee, COIN / 10, false}}, two);
    const CAmount dust = GetDustThreshold(CTxOut(0, m_payee), m_chain->relayDustFee());

    const int tip_height = Tip()->nHeight;
    const int64_t tip_time = Tip()->GetBlockTime();
    const std::vector<CRecipient> pay_one{{m_payee, COIN / 2, false}};
    const std::vector<CRecipient> pay_two{{m_payee, COIN / 2, false}, {m_payee, COIN / 4, false}};
    const auto output_values = [](const Built& b) {
        std::vector<CAmount> v;
        for (int i = 0; i < (int)b.tx->vout.size(); ++i) {
            if (i != b.change_pos) v.push_back(b.tx->vout[i].nValue);
        }
        return v;
    };
    // Many unsigned builds of one request, for the random choices; grouped
    // from the start, so that each is one attempt.
    CCoinControl grouped;
    grouped.m_avoid_partial_spends = true;
    const auto repeat = [&](const std::vector<CRecipient>& recipients, const std::function<void(const Built&)>& each) {
        for (int i = 0; i < 60; ++i) {
            const Built b = Build(recipients, grouped, /*sign=*/false);
            ASSERT_TRUE(b.ok) << b.error.original;
            each(b);
        }
    };

    const std::vector<Scenario> table = {
        // Lock time. The fixture's clock is days past the tip: the node is still
        // in initial block download, which it leaves for good once the tip is
        // recent, so these three run in this order.
        {"initial block download: lock time 0",
         [&](auto& r, auto&, int&, bool&) { r = pay_one; },
         "",
         [&](const Built& b) {
             EXPECT_TRUE(m_chain->isInitialBlockDownload());
             EXPECT_EQ(b.tx->nLockTime, 0u);
         }},
        {"tip one second older than 8 hours: lock time 0",
         [&](auto& r, auto&, int&, bool&) {
             SetMockTime(tip_time + 8 * 60 * 60 + 1);
             r = pay_one;
         },
         "",
         [&](const Built& b) {
             EXPECT_FALSE(m_chain->isInitialBlockDownload());
             EXPECT_EQ(b.tx->nLockTime, 0u);
         }},
        {"tip exactly 8 hours old: the tip's height, now and then up to 99 lower",
         [&](auto& r, auto&, int&, bool&) {
             SetMockTime(tip_time + 8 * 60 * 60);
             r = pay_one;
         },
         "",
         [&](const Built&) {
             int at_tip = 0, lower = 0;
             for (int i = 0; i < 300; ++i) {
                 const Built b = Build(pay_one, grouped, /*sign=*/false);
                 ASSERT_TRUE(b.ok);
                 const int lock = static_cast<int>(b.tx->nLockTime);
                 EXPECT_LE(lock, tip_height);
                 EXPECT_GE(lock, std::max(0, tip_height - 99));
                 (lock == tip_height ? at_tip : lower)++;
             }
             // About one in ten goes lower (0 to 99 blocks, so some land on the tip).
             EXPECT_GT(lower, 5);
             EXPECT_GT(at_tip, 200);
         }},
        // Change position.
        {"change position -1 with two recipients: 0, 1 or 2",
         [&](auto& r, auto&, int&, bool&) { r = pay_two; },
         "",
         [&](const Built&) {
             std::set<int> seen;
             repeat(pay_two, [&](const Built& b) {
                 seen.insert(b.change_pos);
                 EXPECT_EQ(b.tx->vout.size(), 3u);
             });
             EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));
         }},
        {"change position equal to the count appends",
         [&](auto& r, auto&, int& pos, bool&) {
             r = pay_two;
             pos = 2;
         },
         "",
         [&](const Built& b) {
             EXPECT_EQ(b.change_pos, 2);
             EXPECT_EQ(output_values(b), (std::vector<CAmount>{COIN / 2, COIN / 4}));
         }},
        {"change position past the end",
         [&](auto& r, auto&, int& pos, bool&) {
             r = pay_two;
             pos = 3;
         },
         "Change index out of range"},
        {"change position -2",
         [&](auto& r, auto&, int& pos, bool&) {
             r = pay_two;
             pos = -2;
         },
         "Change index out of range"},
        // Change against the cost of change, without fee subtraction.
        {"change exactly the cost of change: dropped into the fee",
         [&](auto& r, auto& cc, int&, bool&) {
             r = {{m_payee, 2 * COIN - fee_one_out - P2WPKH_COST_OF_CHANGE, false}};
             cc = Only({two});
         },
         "",
         [&](const Built& b) {
             EXPECT_EQ(b.change_pos, -1);
             EXPECT_EQ(b.tx->vout.size(), 1u);
             // The whole surplus, more than the smaller transaction needs.
             EXPECT_EQ(b.fee, fee_one_out + P2WPKH_COST_OF_CHANGE);
         }},
        {"change one zelnit above the cost of change: kept",
         [&](auto& r, auto& cc, int&, bool&) {
             r = {{m_payee, 2 * COIN - fee_one_out - P2WPKH_COST_OF_CHANGE - 1, false}};
             cc = Only({two});
         },
         "",
         [&](const Built& b) {
             ASSERT_NE(b.change_pos, -1);
             EXPECT_EQ(b.tx->vout[b.change_pos].nValue, P2WPKH_COST_OF_CHANGE + 1);
             EXPECT_EQ(b.fee, fee_one_out);
         }},
        // Fee from the recipients.
        {"fee of 100 from three outputs: 34, 33, 33",
         [&](auto& r, auto& cc, int&, bool&) {
             r = {{m_payee, COIN / 10, true}, {m_payee, COIN / 10, true}, {m_payee, COIN / 10, true}};
             cc = Only({two});
             // A rate at which this shape costs exactly 100 zelnits.
             cc.m_fee_rate = CFeeRate(100 * 1000 / (fee_three_out * 1000 / FALLBACK_RATE));
             cc.m_force_fee_rate = true;
         },
         "",
         [&](const Built& b) {
             EXPECT_EQ(b.fee, 100);
             EXPECT_EQ(output_values(b), (std::vector<CAmount>{COIN / 10 - 34, COIN / 10 - 33, COIN / 10 - 33}));
         },
         100 * 1000 / (fee_three_out * 1000 / FALLBACK_RATE), false},
        {"dropped change larger than the fee: the output grows",
         [&](auto& r, auto& cc, int&, bool&) {
             r = {{m_payee, COIN - 500, true}};
             cc = Only({one});
             cc.m_fee_rate = CFeeRate(1000);
             cc.m_force_fee_rate = true;
         },
         "",
         [&](const Built& b) {
             EXPECT_EQ(b.change_pos, -1);
             EXPECT_LT(b.fee, 500);
             EXPECT_EQ(b.tx->vout.at(0).nValue, COIN - b.fee);
         },
         1000, false},
        {"output driven negative by the fee",
         [&](auto& r, auto& cc, int&, bool&) {
             r = {{m_payee, fee_one_out_sub - 1, true}};
             cc = Only({one});
         },
         "The transaction amount is too small to pay the fee"},
        {"output left below dust by the fee",
         [&](auto& r, auto& cc, int&, bool&) {
             r = {{m_payee, fee_one_out_sub + dust - 1, true}};
             cc = Only({one});
         },
         "The transaction amount is too small to send after the fee has been deducted"},
        {"output left at dust by the fee",
         [&](auto& r, auto& cc, int&, bool&) {
             r = {{m_payee, fee_one_out_sub + dust, true}};
             cc = Only({one});
         },
         "",
         [&](const Built& b) { EXPECT_EQ(output_values(b), (std::vector<CAmount>{dust})); }},
        // No change address (post-quantum change does not exist).
        {"no change address, change needed",
         [&](auto& r, auto& cc, int&, bool&) {
             r = pay_one;
             cc.m_change_type = OutputType::MLDSA;
         },
         "Transaction needs a change address, but we can't generate it. Error: No mldsa addresses available."},
        {"no change address, none needed",
         [&](auto& r, auto& cc, int&, bool&) {
             r = {{m_payee, COIN, true}};
             cc = Only({one_b});
             cc.m_change_type = OutputType::MLDSA;
         },
         "",
         [&](const Built& b) {
             EXPECT_EQ(b.change_pos, -1);
             EXPECT_EQ(b.tx->vout.at(0).nValue, COIN - b.fee);
             // Set although the build succeeded.
             EXPECT_FALSE(b.error.empty());
         }},
        // Rates.
        {"explicit rate below the required one",
         [&](auto& r, auto& cc, int&, bool&) {
             r = pay_one;
             cc.m_fee_rate = CFeeRate(1000);
         },
         "Fee rate (1.000 zelnit/vB) is lower than the minimum fee rate setting (100.000 zelnit/vB)"},
        {"explicit rate below the required one, forced",
         [&](auto& r, auto& cc, int&, bool&) {
             r = pay_one;
             cc.m_fee_rate = CFeeRate(1000);
             cc.m_force_fee_rate = true;
         },
         "",
         [&](const Built& b) { EXPECT_LT(b.fee, fee_one_out / 50); },
         1000, false},
        {"fallback fee disabled without an estimate",
         [&](auto& r, auto&, int&, bool&) {
             r = pay_one;
             m_wallet->m_allow_fallback_fee = false;
         },
         "Fee estimation failed. Fallbackfee is disabled. Wait a few blocks or enable -fallbackfee."},
        // Amounts and funds.
        {"recipient amount below dust",
         [&](auto& r, auto&, int&, bool&) { r = {{m_payee, dust - 1, false}}; },
         "Transaction amount too small"},
        {"more than the wallet holds",
         [&](auto& r, auto&, int&, bool&) { r = {{m_payee, 100 * COIN, false}}; },
         "Insufficient funds"},
        // Sequence numbers and signing.
        {"replaceable: every input signals it",
         [&](auto& r, auto& cc, int&, bool&) {
             r = {{m_payee, 6 * COIN, false}};
             cc.m_replaceable = true;
         },
         "",
         [&](const Built& b) {
             EXPECT_GT(b.tx->vin.size(), 1u);
             for (const CTxIn& in : b.tx->vin) EXPECT_EQ(in.nSequence, MAX_ZLP125_RBF_SEQUENCE);
         }},
        {"not replaceable: one below final",
         [&](auto& r, auto&, int&, bool&) { r = {{m_payee, 6 * COIN, false}}; },
         "",
         [&](const Built& b) {
             for (const CTxIn& in : b.tx->vin) EXPECT_EQ(in.nSequence, CTxIn::SEQUENCE_FINAL - 1);
         }},
        {"unsigned: no signatures",
         [&](auto& r, auto&, int&, bool& sign) {
             r = pay_one;
             sign = false;
         },
         "",
         [&](const Built& b) {
             for (const CTxIn& in : b.tx->vin) EXPECT_TRUE(in.scriptSig.empty() && in.scriptWitness.IsNull());
         },
         FALLBACK_RATE, false},
        // Limits after the build.
        {"fee above -maxtxfee",
         [&](auto& r, auto&, int&, bool&) {
             r = pay_one;
             m_wallet->m_default_max_tx_fee = fee_one_out - 1;
         },
         "Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)"},
        {"-walletrejectlongchains: the mempool chain is too long",
         [&](auto& r, auto& cc, int&, bool&) {
             r = pay_one;
             cc = Only({unconfirmed});
             cc.m_include_unsafe = true;
         },
         "Transaction has too long of a mempool chain", {}, FALLBACK_RATE, true,
         {{"-walletrejectlongchains", "1"}, {"-limitancestorcount", "1"}}},
        {"without -walletrejectlongchains no chain check",
         [&](auto& r, auto& cc, int&, bool&) {
             r = pay_one;
             cc = Only({unconfirmed});
             cc.m_include_unsafe = true;
         },
         // Not relayable: the node's own chain limit is set as low.
         "", {}, FALLBACK_RATE, false, {{"-limitancestorcount", "1"}}},
    };

    std::vector<std::string> oracle_lines;
    for (const Scenario& s : table) {
        SCOPED_TRACE(s.name);
        std::vector<std::unique_ptr<ScopedArg>> args;
        for (const auto& [name, value] : s.args) args.push_back(std::make_unique<ScopedArg>(name, value));
        const CAmount max_tx_fee = m_wallet->m_default_max_tx_fee;
        std::vector<CRecipient> recipients;
        CCoinControl cc;
        int change_pos = -1;
        bool sign = true;
        s.request(recipients, cc, change_pos, sign);
        const Built b = Build(recipients, cc, sign, change_pos);
        m_wallet->m_default_max_tx_fee = max_tx_fee;
        m_wallet->m_allow_fallback_fee = true;
        if (!s.error.empty()) {
            EXPECT_FALSE(b.ok);
            EXPECT_EQ(b.error.original, s.error);
            continue;
        }
        ASSERT_TRUE(b.ok) << b.error.original;
        EXPECT_EQ(b.tx->nVersion, 2);
        if (s.check) s.check(b);
        oracle_lines.push_back(OracleLine(b, s.rate));
        if (sign && s.relayable) ExpectMempoolAccepts(b.tx);
    }
    // The maximum fee is checked on the built transaction: it is handed back.
    {
        m_wallet->m_default_max_tx_fee = 1;
        const Built b = Build(pay_one, CCoinControl());
        m_wallet->m_default_max_tx_fee = DEFAULT_TRANSACTION_MAXFEE;
        EXPECT_FALSE(b.ok);
        EXPECT_TRUE(b.tx);
    }

    const std::vector<std::string> answers = AskOracle(oracle_lines);
    ASSERT_EQ(answers.size(), oracle_lines.size());
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i].substr(0, 3), "ok ") << answers[i];
}

TEST_F(CreateTransaction, PostQuantumInputsPayForTheirRealWitnesses)
{
    const CScript p2wpkh = NewScript(OutputType::BECH32);
    const CScript mldsa = NewScript(OutputType::MLDSA);
    const CScript slhdsa = NewScript(OutputType::SLHDSA);
    const CTransactionRef mixed = Fund({CTxOut(COIN, mldsa), CTxOut(COIN, slhdsa), CTxOut(COIN, p2wpkh), CTxOut(COIN, p2wpkh)});
    const CTransactionRef many = Fund(std::vector<CTxOut>(50, CTxOut(COIN / 2, slhdsa)));
    const auto out = [](const CTransactionRef& tx, uint32_t n) { return COutPoint(tx->GetHash(), n); };
    std::vector<COutPoint> slh_coins;
    for (uint32_t n = 0; n < 50; ++n) slh_coins.push_back(out(many, n));

    struct Case {
        std::string name;
        std::vector<COutPoint> inputs;
        CAmount amount;
        bool fixed_size; //!< only post-quantum inputs: the estimate is exact
    };
    const std::vector<Case> cases = {
        {"one ML-DSA input", {out(mixed, 0)}, COIN / 2, true},
        {"one SLH-DSA input", {out(mixed, 1)}, COIN / 2, true},
        {"ML-DSA, SLH-DSA and P2WPKH inputs", {out(mixed, 0), out(mixed, 1), out(mixed, 2), out(mixed, 3)}, 3 * COIN, false},
        {"49 SLH-DSA inputs", std::vector<COutPoint>(slh_coins.begin(), slh_coins.begin() + 49), 20 * COIN, true},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Already grouped: one attempt, so each input is signed once.
        CCoinControl cc = Only(c.inputs);
        cc.m_avoid_partial_spends = true;
        const Built b = Build({{m_witness_payee, c.amount, false}}, cc);
        ASSERT_TRUE(b.ok) << b.error.original;
        EXPECT_EQ(b.tx->vin.size(), c.inputs.size());
        // Change is never post-quantum.
        ASSERT_NE(b.change_pos, -1);
        int version;
        std::vector<unsigned char> program;
        ASSERT_TRUE(b.tx->vout[b.change_pos].scriptPubKey.IsWitnessProgram(version, program));
        EXPECT_LE(version, 1);
        EXPECT_LE(GetTransactionWeight(*b.tx), MAX_STANDARD_TX_WEIGHT);
        ExpectMempoolAccepts(b.tx);
        lines.push_back(OracleLine(b, FALLBACK_RATE));
        const std::vector<std::string> answer = AskOracle({lines.back()});
        ASSERT_EQ(answer.size(), 1u);
        ASSERT_EQ(answer[0].substr(0, 3), "ok ") << answer[0];
        if (c.fixed_size) {
            // The fee is the rate on exactly the signed size.
            const int64_t vsize = std::stoll(answer[0].substr(answer[0].rfind(' ') + 1));
            EXPECT_EQ(b.fee, CFeeRate(FALLBACK_RATE).GetFee(vsize));
        }
    }

    // 50 SLH-DSA inputs weigh more than 400,000 units (8,057 each); the limit
    // applies to the estimate when nothing is signed.
    const Built too_large = Build({{m_witness_payee, 20 * COIN, false}}, Only(slh_coins), /*sign=*/false);
    EXPECT_FALSE(too_large.ok);
    EXPECT_EQ(too_large.error.original, "Transaction too large");
    const Built fits = Build({{m_witness_payee, 20 * COIN, false}},
                             Only(std::vector<COutPoint>(slh_coins.begin(), slh_coins.begin() + 49)), /*sign=*/false);
    EXPECT_TRUE(fits.ok) << fits.error.original;
}

TEST_F(CreateTransaction, SizeEstimateNeedsTheSpentTransaction)
{
    const CScript a = NewScript(OutputType::BECH32);
    const CTransactionRef funds = Fund({CTxOut(COIN, a)});
    LOCK(m_wallet->m_wallet_lock);
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(funds->GetHash(), 0));
    tx.vout.emplace_back(COIN / 2, m_payee);
    const SignedTxSize known = CalculateMaximumSignedTxSize(CTransaction(tx), m_wallet.get());
    // One P2WPKH input of 68 vbytes and one P2PKH output of 34 around 10.5.
    EXPECT_EQ(known.vsize, 113);
    EXPECT_GE(known.weight, 4 * known.vsize - 3);
    tx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    const SignedTxSize unknown = CalculateMaximumSignedTxSize(CTransaction(tx), m_wallet.get());
    EXPECT_EQ(unknown.vsize, -1);
    EXPECT_EQ(unknown.weight, -1);
    // A spent output the wallet cannot solve.
    const SignedTxSize foreign =
        CalculateMaximumSignedTxSize(CTransaction(tx), m_wallet.get(), {funds->vout[0], CTxOut(COIN, m_payee)});
    EXPECT_EQ(foreign.vsize, -1);
}

TEST_F(CreateTransaction, UnknownLastBlockIsAnInternalBug)
{
    const CScript a = NewScript(OutputType::BECH32);
    Fund({CTxOut(COIN, a)});
    // A current node is asked for the time of the wallet's last block.
    SetMockTime(Tip()->GetBlockTime());
    ASSERT_FALSE(m_chain->isInitialBlockDownload());
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->SetLastBlockProcessed(Tip()->nHeight, uint256::ONE);
    }
    try {
        Build({{m_payee, COIN / 2, false}}, CCoinControl());
        ADD_FAILURE() << "no internal bug reported";
    } catch (const NonFatalCheckError& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "Internal bug detected: 'chain.findBlock(block_hash, FoundBlock().time(block_time))'"),
                  std::string::npos)
            << e.what();
    }
}

using CreateAndFund = CreateTransaction;

TEST_F(CreateAndFund, RecipientsAreCheckedFirst)
{
    const Built none = Build({}, CCoinControl());
    EXPECT_EQ(none.error.original, "Transaction must have at least one recipient");
    const Built negative = Build({{m_payee, COIN, false}, {m_payee, -1, false}}, CCoinControl());
    EXPECT_EQ(negative.error.original, "Transaction amounts must not be negative");
    EXPECT_FALSE(none.ok || negative.ok);
}

TEST_F(CreateAndFund, GroupedAttemptWithinMaxApsFee)
{
    // Two coins on one address: paying half of one leaves the other unless
    // the coins are grouped, which costs one more input.
    const CScript reused = NewScript(OutputType::BECH32);
    const CTransactionRef funds = Fund({CTxOut(COIN, reused), CTxOut(COIN, reused)});
    const std::vector<CRecipient> pay{{m_payee, COIN / 2, false}};
    const std::string line = "Fee non-grouped = ";

    struct Attempt {
        size_t inputs;
        CAmount fee;
        std::string log;
    };
    const auto attempt = [&](CAmount max_aps_fee, const CCoinControl& cc) {
        LogCapture log(m_dir.path(), BCLog::SELECTCOINS);
        m_wallet->m_max_aps_fee = max_aps_fee;
        const Built b = Build(pay, cc);
        EXPECT_TRUE(b.ok) << b.error.original;
        return Attempt{b.tx->vin.size(), b.fee, log.Text()};
    };

    const Attempt off = attempt(-1, CCoinControl());
    EXPECT_EQ(off.inputs, 1u);
    EXPECT_EQ(off.log.find(line), std::string::npos);
    EXPECT_EQ(off.log.find("nFeeRet2 = "), std::string::npos);

    const Attempt strict = attempt(0, CCoinControl());
    EXPECT_EQ(strict.inputs, 1u);
    const size_t at = strict.log.find(line);
    ASSERT_NE(at, std::string::npos) << strict.log;
    long long first = 0, grouped_fee = 0;
    char using_what[32] = {};
    ASSERT_EQ(std::sscanf(strict.log.c_str() + at, "Fee non-grouped = %lld, grouped = %lld, using %31s", &first,
                          &grouped_fee, using_what),
              3);
    EXPECT_EQ(first, strict.fee);
    // One more input at the fallback rate, give or take the rounding of the size.
    EXPECT_NEAR(grouped_fee - first, 68 * FALLBACK_RATE / 1000, FALLBACK_RATE / 1000);
    EXPECT_EQ(std::string(using_what), "non-grouped");
    // Each successful attempt logs its fee and size.
    EXPECT_NE(strict.log.find(strprintf("[create] Fee Calculation: Fee:%d Bytes:", strict.fee)), std::string::npos);
    EXPECT_NE(strict.log.find("Reason:\"Fallback fee\""), std::string::npos);
    // The debugging lines go to the wallet's log, prefixed by its name.
    EXPECT_NE(strict.log.find(strprintf("[create] nFeeRet2 = %d\n", grouped_fee)), std::string::npos);
    EXPECT_NE(strict.log.find("[create] m_max_aps_fee = 0\n"), std::string::npos);
    EXPECT_NE(strict.log.find(strprintf("[create] nFeeRet = %d\n", strict.fee)), std::string::npos);

    const Attempt equal = attempt(grouped_fee - strict.fee, CCoinControl());
    EXPECT_EQ(equal.inputs, 2u);
    EXPECT_EQ(equal.fee, grouped_fee);
    EXPECT_NE(equal.log.find("using grouped"), std::string::npos);

    CCoinControl avoiding;
    avoiding.m_avoid_partial_spends = true;
    const Attempt once = attempt(0, avoiding);
    EXPECT_EQ(once.inputs, 2u);
    EXPECT_EQ(once.log.find(line), std::string::npos);
    m_wallet->m_max_aps_fee = DEFAULT_MAX_AVOIDPARTIALSPEND_FEE;
}

TEST_F(CreateAndFund, CreationSucceedsWithStandardOutputClosed)
{
    const CScript reused = NewScript(OutputType::BECH32);
    Fund({CTxOut(COIN, reused), CTxOut(COIN, reused)});
    LogCapture log(m_dir.path(), BCLog::SELECTCOINS);

    // Standard output becomes a pipe nobody reads: any write fails (and would
    // stop the process, were the broken-pipe signal not ignored here).
    std::cout.flush();
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[1]);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);

    const Built b = Build({{m_payee, COIN / 2, false}}, CCoinControl());
    const bool cout_good = static_cast<bool>(std::cout.flush());
    const int stdio_flush = std::fflush(stdout);

    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::signal(SIGPIPE, previous);
    std::cout.clear();
    std::clearerr(stdout);

    EXPECT_TRUE(b.ok) << b.error.original;
    EXPECT_TRUE(cout_good);
    EXPECT_EQ(stdio_flush, 0);
    EXPECT_TRUE(log.Has("nFeeRet2 = "));
    EXPECT_TRUE(log.Has("Fee non-grouped = "));
}

TEST_F(CreateAndFund, FundingKeepsTheCallersOutputsAndInputs)
{
    const CScript a = NewScript(OutputType::BECH32);
    const CTransactionRef funds = Fund({CTxOut(COIN, a), CTxOut(2 * COIN, a), CTxOut(2 * COIN, a), CTxOut(2 * COIN, a)});
    const COutPoint preset(funds->GetHash(), 0);
    CMutableTransaction start;
    start.nVersion = 1;
    start.nLockTime = 77;
    start.vin.emplace_back(preset, CScript() << OP_1, 5);
    start.vout.emplace_back(COIN + COIN / 2, m_payee);
    start.vout.emplace_back(COIN / 3, m_witness_payee);
    const auto inputs_value = [&](const CMutableTransaction& tx) {
        LOCK(m_wallet->m_wallet_lock);
        CAmount sum = 0;
        for (const CTxIn& in : tx.vin) sum += m_wallet->GetWalletTx(in.prevout.hash)->tx->vout.at(in.prevout.n).nValue;
        return sum;
    };

    std::set<int> positions;
    for (int i = 0; i < 40; ++i) {
        CMutableTransaction tx = start;
        CAmount fee = 0;
        int change_pos = -1;
        bilingual_str error;
        ASSERT_TRUE(FundTransaction(*m_wallet, tx, fee, change_pos, error, false, {}, CCoinControl())) << error.original;
        ASSERT_NE(change_pos, -1);
        positions.insert(change_pos);
        ASSERT_EQ(tx.vout.size(), 3u);
        std::vector<CTxOut> kept = tx.vout;
        kept.erase(kept.begin() + change_pos);
        EXPECT_EQ(kept, start.vout);
        ASSERT_GE(tx.vin.size(), 2u);
        EXPECT_EQ(tx.vin[0], start.vin[0]);
        for (size_t n = 1; n < tx.vin.size(); ++n) {
            EXPECT_TRUE(tx.vin[n].scriptSig.empty() && tx.vin[n].scriptWitness.IsNull());
            EXPECT_EQ(tx.vin[n].nSequence, CTxIn::SEQUENCE_FINAL - 1);
        }
        EXPECT_EQ(tx.nVersion, 1);
        EXPECT_EQ(tx.nLockTime, 77u);
        CAmount out_sum = 0;
        for (const CTxOut& o : tx.vout) out_sum += o.nValue;
        EXPECT_EQ(inputs_value(tx) - out_sum, fee);
    }
    EXPECT_EQ(positions, (std::set<int>{0, 1, 2}));

    // Fee from the second output, and every input locked, the caller's too.
    CMutableTransaction tx = start;
    CAmount fee = 0;
    int change_pos = -1;
    bilingual_str error;
    ASSERT_TRUE(FundTransaction(*m_wallet, tx, fee, change_pos, error, true, {1}, CCoinControl())) << error.original;
    std::vector<CTxOut> kept = tx.vout;
    kept.erase(kept.begin() + change_pos);
    EXPECT_EQ(kept[0], start.vout[0]);
    EXPECT_EQ(kept[1].nValue, start.vout[1].nValue - fee);
    LOCK(m_wallet->m_wallet_lock);
    for (const CTxIn& in : tx.vin) EXPECT_EQ(m_wallet->m_locked_coins.count(in.prevout), 1u) << in.prevout.ToString();
    EXPECT_EQ(m_wallet->m_locked_coins.size(), tx.vin.size());
}

TEST_F(CreateAndFund, FundingFailuresLeaveTheTransactionAlone)
{
    const CScript a = NewScript(OutputType::BECH32);
    Fund({CTxOut(2 * COIN, a)});
    struct Case {
        std::string name;
        CMutableTransaction tx;
        std::string error;
    };
    CMutableTransaction dust;
    dust.vout.emplace_back(100, m_payee);
    CMutableTransaction unknown;
    unknown.vin.emplace_back(COutPoint(uint256::ONE, 0));
    unknown.vout.emplace_back(COIN, m_payee);
    for (const Case& c : std::vector<Case>{{"dust output", dust, "Transaction amount too small"},
                                           {"preset input the wallet does not know", unknown, "Insufficient funds"}}) {
        SCOPED_TRACE(c.name);
        CMutableTransaction tx = c.tx;
        CAmount fee = 0;
        int change_pos = -1;
        bilingual_str error;
        EXPECT_FALSE(FundTransaction(*m_wallet, tx, fee, change_pos, error, true, {}, CCoinControl()));
        EXPECT_EQ(error.original, c.error);
        EXPECT_EQ(CTransaction(tx).GetHash(), CTransaction(c.tx).GetHash());
        LOCK(m_wallet->m_wallet_lock);
        EXPECT_TRUE(m_wallet->m_locked_coins.empty());
    }
}

// Invariant: both attempts of one try of a payment (the first and the one that
// groups coins by address) are built and weighed at one set of fee rates, asked
// of the estimator once, which stand for the whole try. Every path that builds
// both attempts keeps it: the payment with the lock let go, the locked payment
// of preset coins (alone or with others), and funding a transaction. The rate
// falls between the first attempt's selection and the grouped one: a grouped
// attempt asking afresh would look cheaper and be taken at the lower rate.
TEST_F(CreateAndFund, BothAttemptsOfATryPayTheRatesAskedOnce)
{
    const CScript a = NewScript(OutputType::BECH32);
    const CScript b = NewScript(OutputType::BECH32);
    const CTransactionRef funds = Fund({CTxOut(COIN, a), CTxOut(COIN, b), CTxOut(COIN / 10, a)});
    const COutPoint big(funds->GetHash(), 0), small(funds->GetHash(), 2);
    // Both at or above the required floor (-mintxfee, the relay minimum).
    const CFeeRate asked(5 * DEFAULT_TRANSACTION_MINFEE), later(DEFAULT_TRANSACTION_MINFEE);

    struct Row {
        const char* path;
        std::function<bool(CTransactionRef&, CAmount&)> pay;
    };
    const auto create = [&](const CCoinControl& cc, CAmount amount) {
        return [this, cc, amount](CTransactionRef& tx, CAmount& fee) {
            const Built built = Build({{m_payee, amount, false}}, cc);
            EXPECT_TRUE(built.ok) << built.error.original;
            tx = built.tx;
            fee = built.fee;
            return built.ok;
        };
    };
    CCoinControl preset_and_others = Only({small});
    preset_and_others.m_allow_other_inputs = true;
    const std::vector<Row> rows{
        {"off the lock", create(CCoinControl(), COIN / 2)},
        {"locked: preset coin alone", create(Only({big}), COIN / 2)},
        {"locked: preset coin and others", create(preset_and_others, COIN / 2)},
        {"funding a transaction", [&](CTransactionRef& tx, CAmount& fee) {
             CMutableTransaction mtx;
             mtx.vin.emplace_back(small);
             mtx.vout.emplace_back(COIN / 2, m_payee);
             int change_pos = -1;
             bilingual_str error;
             const bool ok = FundTransaction(*m_wallet, mtx, fee, change_pos, error, false, {}, CCoinControl());
             EXPECT_TRUE(ok) << error.original;
             // Signed, as its size is what the rate is paid on.
             LOCK(m_wallet->m_wallet_lock);
             EXPECT_TRUE(m_wallet->SignTransaction(mtx));
             tx = MakeTransactionRef(std::move(mtx));
             return ok;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        m_wallet->m_pay_tx_fee = asked;
        bool fell = false;
        m_wallet->m_payment_stage_hook_for_test = [&](const std::string& stage) {
            if (stage != "selection" || fell) return;
            fell = true;
            m_wallet->m_pay_tx_fee = later;
        };
        CTransactionRef tx;
        CAmount fee = 0;
        const bool ok = row.pay(tx, fee);
        m_wallet->m_payment_stage_hook_for_test = nullptr;
        ASSERT_TRUE(ok && tx);
        EXPECT_TRUE(fell);
        // At least the rate asked on the signed size (the estimate is no smaller).
        EXPECT_GE(fee, asked.GetFee(GetVirtualTransactionSize(*tx, 0, 0))) << "fee " << fee;
    }
    m_wallet->m_pay_tx_fee = CFeeRate(0);
}

} // namespace
} // namespace test
