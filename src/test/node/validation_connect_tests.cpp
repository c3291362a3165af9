// Connecting blocks: every rule that needs the spent coins, for both proof-of-work
// algorithms on either side of the RandomX height, the RandomX check itself, the
// assume-valid shortcut, the genesis block and the check-only test of a template.
#include <validation.h>
#include <validation/zlp30.h>

#include <chain.h>
#include <consensus/amount.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <hash.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <script/script.h>
#include <script/script_error.h>
#include <shutdown.h>

#include <test/lib_node/chain_builder.h>
#include <test/lib_node/validation_fixture.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using test::SpendKind;
using test::Spendable;

// Builds blocks on a short regtest chain and connects them, comparing the verdict, the reject
// reason and the resulting coins with what the rules demand. The fixture first mines one coin per
// block for each kind of spend, and the tests then break one thing at a time in an otherwise sound
// block. The rule table is run with advance=false, so its cases can use the same coins on the same
// tip. Other tests go through TestBlockValidity, ConnectBlock or ProcessNewBlock to show which
// checks each path runs or skips.
constexpr int RANDOMX_HEIGHT = 30;

/** Regtest with relative lock times from block 1 and RandomX from RANDOMX_HEIGHT. */
class ConnectBlockTest : public test::ValidationTest
{
protected:
    // The option is given twice, once for each deployment. The RandomX value is made from
    // RANDOMX_HEIGHT, so the node and the height arithmetic in the tests agree.
    ConnectBlockTest()
        : ValidationTest({{"-testactivationheight", "csv@1"},
                          {"-testactivationheight", "randomx@" + std::to_string(RANDOMX_HEIGHT)}})
    {
    }

    /** Mature coins of each kind, and filler blocks whose coinbases stay unspent. */
    void SetUp() override
    {
        // The base fixture has to set up the chain before Mine can extend it. The order below
        // fixes the heights: 1 to 3 anyone-can-spend, 4 to 6 P2WPKH, 7 to 9 ML-DSA-65 and 10 to 19
        // filler, so the next block is 20.
        ValidationTest::SetUp();
        m_anyone = Mine(3, SpendKind::ANYONE_CAN_SPEND);
        m_p2wpkh = Mine(3, SpendKind::P2WPKH);
        m_mldsa = Mine(3, SpendKind::MLDSA65);
        // These ten blocks put depth on the coins above them. Their own coinbases must stay
        // unspent, because the repeated-transaction case needs one that still exists.
        m_filler = Mine(10);
    }

    std::vector<Spendable> m_anyone, m_p2wpkh, m_mldsa, m_filler;

    /** A coin of value that no transaction made, put straight into the coins tip:
     *  more than the chain's subsidies could pay, to reach the fee limits. */
    Spendable InjectedCoin(CAmount value)
    {
        LOCK(cs_main);
        // The second byte comes from a counter, so each coin gets its own txid and a later call
        // does not collide with a coin still in the view.
        uint256 txid;
        *txid.begin() = 0xc0;
        *(txid.begin() + 1) = ++m_injected;
        const Spendable coin{COutPoint(txid, 0), CTxOut(value, CScript() << OP_1), SpendKind::ANYONE_CAN_SPEND};
        // The coin is marked as not from a coinbase, so no maturity applies. It goes into the real
        // coins tip and stays there after the case that asked for it.
        Chainstate().CoinsTip().AddCoin(coin.outpoint, Coin(coin.txout, 1, false), /*possible_overwrite=*/false);
        return coin;
    }
    // One byte is enough for 256 different txids before they repeat.
    uint8_t m_injected{0};

    /** The coinbase output of the tip: not mature at the next height. */
    Spendable TipCoinbase()
    {
        LOCK(cs_main);
        CBlock block;
        // The function returns a value, so the fatal ASSERT macros cannot be used here.
        EXPECT_TRUE(node::ReadBlockFromDisk(block, Tip(), ConsensusParams()));
        return test::OutputOf(*block.vTransactions[0], 0, SpendKind::ANYONE_CAN_SPEND);
    }
};

/** An output script of n legacy CHECKMULTISIG operations: 20 signature operations
 *  each, counted 4 times, when the block is checked. */
CScript MultisigOps(int n)
{
    // No key count stands before the operation, so each one is counted at the maximum of 20. With
    // n = 1000 that makes 1000 * 20 * 4 = 80,000, the most a block may have.
    CScript script;
    for (int i = 0; i < n; ++i) script << OP_CHECKMULTISIG;
    return script;
}

struct RuleCase {
    std::string name;
    std::string reason; // empty: the block connects
    // Called only when the case runs, so the block is built on the tip of that moment and for the
    // algorithm asked for.
    std::function<CBlock(int algo)> build;
};

std::string Mandatory(ScriptError error)
{
    // The reject reason is compared as a whole, so this text must match the node's wording
    // exactly.
    return "mandatory-script-verify-flag-failed (" + ScriptErrorString(error) + ")";
}
std::string NonMandatory(ScriptError error)
{
    return "non-mandatory-script-verify-flag (" + ScriptErrorString(error) + ")";
}

class ConnectBlockRules : public ConnectBlockTest
{
protected:
    // The builders capture this and use the fixture's coins and keys when called. Most of them
    // spend the same coins with index 0, which works only because no case advances the chain.
    std::vector<RuleCase> Cases()
    {
        return {
            {"spends of every kind", "",
             [this](int algo) {
                 return BuildBlock({Spend({m_anyone[0]}), Spend({m_p2wpkh[0]}), Spend({m_mldsa[0]})}, algo);
             }},
            {"coinbase taking one zelnit more than subsidy and fees", "bad-cb-amount",
             [this](int algo) { return BuildBlock({Spend({m_anyone[0]}, 5000)}, algo, 1); }},
            {"spend of a coin that never existed", "bad-txns-inputs-missingorspent",
             [this](int algo) {
                 // The made-up output gives the transaction a value to spend; the coins view has
                 // nothing at that outpoint, and that is what gets the block refused.
                 const Spendable ghost{COutPoint(uint256::ONE, 0), CTxOut(COIN, CScript() << OP_1), SpendKind::ANYONE_CAN_SPEND};
                 return BuildBlock({Spend({ghost})}, algo);
             }},
            {"coin spent twice in one block", "bad-txns-inputs-missingorspent",
             [this](int algo) {
                 // The different fees give the two transactions different txids. The first one
                 // removes the coin, so the second finds its input missing.
                 return BuildBlock({Spend({m_anyone[0]}, 1000), Spend({m_anyone[0]}, 2000)}, algo);
             }},
            {"coinbase spent before it matured", "bad-txns-premature-spend-of-coinbase",
             [this](int algo) { return BuildBlock({Spend({TipCoinbase()})}, algo); }},
            {"outputs worth more than the inputs", "bad-txns-in-belowout",
             [this](int algo) { return BuildBlock({Spend({m_anyone[0]}, -1)}, algo); }},
            {"signature-operation cost exactly at the limit", "",
             [this](int algo) {
                 // The single output brings the cost to exactly 80,000, and the anyone-can-spend
                 // input adds nothing.
                 CMutableTransaction tx = test::MakeSpend({m_anyone[0]}, {CTxOut(COIN, MultisigOps(1000))});
                 return BuildBlock({tx}, algo);
             }},
            {"signature-operation cost one above the limit", "bad-blk-sigops",
             [this](int algo) {
                 // The witness key-hash input adds one operation that only the
                 // connection counts.
                 CMutableTransaction tx = test::MakeSpend({m_anyone[0], m_p2wpkh[0]}, {CTxOut(COIN, MultisigOps(1000))});
                 // Signed only after the outputs are final, since the signature covers them. The
                 // total is 80,000 + 1 = 80,001.
                 m_keys.Sign(tx, {m_anyone[0], m_p2wpkh[0]});
                 return BuildBlock({tx}, algo);
             }},
            // The fees of a block may add up to the money supply but not past it;
            // the coinbase takes only the subsidy.
            {"fees adding up to the whole money supply", "",
             [this](int algo) {
                 const Spendable big = InjectedCoin(MAX_MONEY - 1000);
                 // The first transaction pays its whole input of MAX_MONEY - 1000 as fee and the
                 // second pays 1000, together MAX_MONEY. The last argument is added to subsidy
                 // plus fees, so -MAX_MONEY leaves the coinbase just the subsidy.
                 return BuildBlock({Spend({big}, big.txout.nValue), Spend({m_anyone[0]}, 1000)}, algo, -MAX_MONEY);
             }},
            {"fees adding up to one zelnit past the money supply", "bad-txns-accumulated-fee-outofrange",
             [this](int algo) {
                 const Spendable big = InjectedCoin(MAX_MONEY - 999);
                 // Each fee is within range by itself; only the sum, MAX_MONEY - 999 + 1000, is
                 // one too high. The coinbase gives up that same sum, so bad-cb-amount cannot be
                 // the reason.
                 return BuildBlock({Spend({big}, big.txout.nValue), Spend({m_anyone[0]}, 1000)}, algo, -MAX_MONEY - 1);
             }},
            {"relative lock time not yet reached", "bad-txns-nonfinal",
             [this](int algo) {
                 CMutableTransaction tx = Spend({m_anyone[0]});
                 // The coin is from one of the first three blocks and would need 100 more on top,
                 // while these cases run at heights 20 and 31. An anyone-can-spend input has no
                 // signature that this change could break.
                 tx.vin[0].nSequence = 100; // blocks after the coin's
                 return BuildBlock({tx}, algo);
             }},
            {"redeem script that fails", Mandatory(SCRIPT_ERR_EVAL_FALSE),
             [this](int algo) {
                 // The redeem script pushes an empty value, which counts as false. Its hash does
                 // match the output, so the failure comes from running the script and not from the
                 // hash comparison.
                 const CScript redeem = CScript() << OP_0;
                 const uint160 id = Hash160(redeem);
                 const CScript p2sh = CScript() << OP_HASH160 << std::vector<unsigned char>(id.begin(), id.end()) << OP_EQUAL;
                 const CMutableTransaction fund = test::MakeSpend({m_anyone[0]}, {CTxOut(COIN, p2sh)});
                 CMutableTransaction spend = test::MakeSpend({test::OutputOf(CTransaction(fund), 0, SpendKind::ANYONE_CAN_SPEND)},
                                                             {CTxOut(COIN / 2, CScript() << OP_1)});
                 // The input is filled in by hand: it pushes the serialized redeem script, which
                 // the P2SH rule then executes.
                 spend.vin[0].scriptSig = CScript() << std::vector<unsigned char>(redeem.begin(), redeem.end());
                 // The funding transaction has to come first, because a transaction may spend
                 // outputs only of earlier ones in its block.
                 return BuildBlock({fund, spend}, algo);
             }},
            // Witness failures are reported as non-mandatory: the retry without the
            // standard-only flags drops the witness rules too. The block is refused
            // all the same.
            {"witness key-hash spend with a wrong signature", NonMandatory(SCRIPT_ERR_EVAL_FALSE),
             [this](int algo) {
                 CMutableTransaction tx = Spend({m_p2wpkh[0]});
                 // A smaller output only raises the fee, so the amounts remain valid and the
                 // signature is the sole fault.
                 tx.vout[0].nValue -= 1; // the signature no longer covers the outputs
                 return BuildBlock({tx}, algo);
             }},
            {"ML-DSA-65 spend with a wrong signature", NonMandatory(SCRIPT_ERR_PQR_SIG),
             [this](int algo) {
                 CMutableTransaction tx = Spend({m_mldsa[0]});
                 tx.vout[0].nValue -= 1;
                 return BuildBlock({tx}, algo);
             }},
            {"transaction repeating an unspent one", "bad-txns-ZLP30",
             [this](int algo) {
                 LOCK(cs_main);
                 CBlock earlier;
                 // The first filler block, at height 10.
                 EXPECT_TRUE(node::ReadBlockFromDisk(earlier, Chainstate().m_chain[10], ConsensusParams()));
                 // An empty block is built first and its coinbase then swapped for the old one.
                 // FinishBlock has to follow, since the merkle root and the proof of work depend
                 // on the transactions.
                 CBlock block = BuildBlock({}, algo);
                 block.vTransactions[0] = earlier.vTransactions[0];
                 test::FinishBlock(block, Tip(), ConsensusParams());
                 // Makes sure that finishing the block did not alter the coinbase; with another
                 // txid there would be nothing repeated.
                 EXPECT_EQ(block.vTransactions[0]->GetHash(), earlier.vTransactions[0]->GetHash());
                 return block;
             }},
        };
    }

    void RunCases(int algo, const std::string& label)
    {
        for (const RuleCase& c : Cases()) {
            const CBlock block = c.build(algo);
            BlockValidationState state;
            // With advance=false the tip stays where it is, so the next case starts from the same
            // chain.
            const bool ok = Connect(block, state, /*advance=*/false);
            const std::string name = label + ": " + c.name;
            if (c.reason.empty()) {
                EXPECT_TRUE(ok) << name << ": " << state.ToString();
            } else {
                EXPECT_FALSE(ok) << name;
                EXPECT_EQ(state.GetRejectReason(), c.reason) << name;
                // The result class matters besides the reason: it marks a broken consensus rule,
                // as opposed to a bad header or a local error.
                EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_CONSENSUS) << name;
                EXPECT_TRUE(state.IsInvalid()) << name;
            }
        }
    }
};

TEST_F(ConnectBlockRules, BothAlgorithmsOnBothSidesOfTheRandomXHeight)
{
    // The cases connect blocks beside the tip without activating them, a tree the
    // consistency check rightly refuses.
    fCheckBlockIndex = false;
    // The fixture leaves the tip at 19, so the blocks of this first round are at height 20, below
    // 30.
    ASSERT_LT(Tip()->nHeight + 1, RANDOMX_HEIGHT);
    RunCases(ALGO_SHA256D, "double SHA-256 before RandomX");
    // Below the activation height a RandomX version passed the header rules as
    // double SHA-256, but its connection refuses it before any other rule.
    for (const RuleCase& c : Cases()) {
        // Even the cases that connect as double SHA-256 must fail here, so c.reason is not
        // consulted.
        const CBlock block = c.build(ALGO_RANDOMX);
        BlockValidationState state;
        EXPECT_FALSE(Connect(block, state, /*advance=*/false)) << c.name;
        EXPECT_EQ(state.GetRejectReason(), "algo-inactive") << c.name;
        EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_INVALID_HEADER) << c.name;
    }

    // Mines 30 - 19 = 11 blocks. The cases that follow are built at height 31.
    Mine(RANDOMX_HEIGHT - Tip()->nHeight);
    ASSERT_GE(Tip()->nHeight + 1, RANDOMX_HEIGHT);
    RunCases(ALGO_SHA256D, "double SHA-256 after RandomX");
    RunCases(ALGO_RANDOMX, "RandomX after RandomX");
}

TEST_F(ConnectBlockTest, RepeatedTxidScanSkippedOnlyBelowTheLimitOnTheZLP34Chain)
{
    LOCK(cs_main);
    // Copies of the rules, so the heights and hashes can be changed without touching the node's
    // own parameters.
    Consensus::Params matching = ConsensusParams();
    matching.nZLP34Height = 5;
    matching.hashZLP34Block = At(5)->GetBlockHash();
    Consensus::Params other = matching;
    // The height is still 5, but the block found there has another hash, so the chain does not
    // count as the one the shortcut was made for.
    other.hashZLP34Block = uint256::ONE;
    Consensus::Params above = matching;
    above.nZLP34Height = Tip()->nHeight + 1; // no ancestor there yet

    struct Case {
        const char* name;
        // A reference, so the three parameter sets above have to outlive the table.
        const Consensus::Params& params;
        int height;
        bool scan;
    };
    const Case cases[] = {
        {"next block on the ZLP34 chain", matching, Tip()->nHeight + 1, false},
        {"last height the coinbase height covers", matching, 1'983'701, false},
        {"first height past it", matching, 1'983'702, true},
        {"another block at the ZLP34 height", other, 1'983'701, true},
        {"another block at the ZLP34 height, next block", other, Tip()->nHeight + 1, true},
        {"ZLP34 height above the parent", above, Tip()->nHeight + 1, true},
    };
    for (const Case& c : cases) {
        // Only the entry's height and its parent's ancestors count.
        CBlockIndex entry;
        entry.pprev = Tip();
        entry.nHeight = c.height;
        // The scan may be skipped only if the parent has an ancestor at nZLP34Height, that
        // ancestor has the expected hash and the entry's height is below 1,983,702. If one of
        // these fails, the scan is needed.
        EXPECT_EQ(ZLP30ScanNeeded(entry, c.params), c.scan) << c.name;
    }
}

TEST_F(ConnectBlockTest, RandomXWorkIsCheckedOnlyWhenNotCheckOnly)
{
    Mine(RANDOMX_HEIGHT - Tip()->nHeight);
    const CBlock good = BuildBlock({Spend({m_anyone[0]})}, ALGO_RANDOMX);
    CBlock bad = good;
    // Finishes the copy so that its work misses the target. The transactions are those of the good
    // block, so the proof of work is the only reason left to refuse it.
    test::FinishBlock(bad, Tip(), ConsensusParams(), /*meets=*/false);

    {
        LOCK(cs_main);
        BlockValidationState state;
        // Without the work check the block passes everything else, which shows that the high-hash
        // verdicts below come from the work alone.
        EXPECT_TRUE(TestBlockValidity(state, Params(), Chainstate(), bad, Tip(), /*fCheckPOW=*/false)) << state.ToString();
        BlockValidationState pow_state;
        EXPECT_FALSE(TestBlockValidity(pow_state, Params(), Chainstate(), bad, Tip(), /*fCheckPOW=*/true));
        EXPECT_EQ(pow_state.GetRejectReason(), "high-hash");
    }
    BlockValidationState state;
    // The real connection is not a check-only run, so it looks at the RandomX work itself.
    EXPECT_FALSE(Connect(bad, state));
    EXPECT_EQ(state.GetRejectReason(), "high-hash");
    EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_INVALID_HEADER);

    // The refused block moved neither the tip nor the coins, so the good block still fits and its
    // input is still unspent.
    const CBlockIndex* tip = ConnectOrFail(good);
    EXPECT_EQ(tip->GetBlockHash(), good.GetHash());
    EXPECT_EQ(tip->lastAlgo[ALGO_RANDOMX], tip);
}

TEST_F(ConnectBlockTest, RandomXVersionBelowTheHeightPassesTheHeaderRulesAndFailsAtConnection)
{
    const CBlockIndex* before = Tip();
    ASSERT_LT(before->nHeight + 1, RANDOMX_HEIGHT);
    const CBlock block = BuildBlock({Spend({m_anyone[0]})}, ALGO_RANDOMX);
    // The algorithm is read from the version alone, without regard to the height, so it reports
    // RandomX already at height 20.
    ASSERT_EQ(block.GetAlgo(), ALGO_RANDOMX);
    {
        // The template check runs the header rules and skips the connection's
        // RandomX step.
        LOCK(cs_main);
        BlockValidationState state;
        EXPECT_TRUE(TestBlockValidity(state, Params(), Chainstate(), block, Tip(), /*fCheckPOW=*/true)) << state.ToString();
    }
    bool new_block = false;
    std::string log;
    {
        test::LogInstanceCapture capture;
        m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(block), /*force_processing=*/true,
                                    &new_block);
        // Waits until the queued notifications have been delivered, so the recorded verdict and
        // the captured log can be read afterwards.
        SyncWithValidationInterfaceQueue();
        log = capture.Written();
    }
    EXPECT_TRUE(new_block); // accepted and stored
    EXPECT_EQ(Tip(), before);
    // ProcessNewBlock tells only whether the block was taken in. The verdict of the connection
    // arrives through the validation notification that m_checked records.
    const std::optional<BlockValidationState> checked = m_checked->Get(block.GetHash());
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->GetRejectReason(), "algo-inactive");
    // On regtest the refusal names the options a chain's rules come from.
    EXPECT_NE(log.find("algo-inactive, RandomX proof of work is not active (the block's chain may follow other "
                       "-testactivationheight or -vbparams values than this node's)"),
              std::string::npos)
        << log;
    // The hint about the options goes to the log only; the message kept in the state stays short.
    EXPECT_EQ(checked->GetDebugMessage(), "RandomX proof of work is not active");
    LOCK(cs_main);
    const CBlockIndex* entry = m_chainman->m_blockman.LookupBlockIndex(block.GetHash());
    ASSERT_NE(entry, nullptr);
    // The data was stored before the connection failed, so the entry carries both marks and the
    // block is known as invalid from now on.
    EXPECT_TRUE(entry->nStatus & BLOCK_HAVE_DATA);
    EXPECT_TRUE(entry->nStatus & BLOCK_FAILED_VALID);
}

TEST_F(ConnectBlockTest, SuccessRaisesTheEntryAndMovesTheView)
{
    const std::map<COutPoint, Coin> before = AllCoins();
    const CBlock block = BuildBlock({Spend({m_p2wpkh[1]}, 2000, SpendKind::MLDSA65)});
    const CBlockIndex* pindex = ConnectOrFail(block);
    LOCK(cs_main);
    // A connection that succeeds raises the entry to the script level, the highest one.
    EXPECT_EQ(pindex->nStatus & BLOCK_VALID_MASK, BLOCK_VALID_SCRIPTS);
    EXPECT_TRUE(pindex->nStatus & BLOCK_HAVE_UNDO);
    // The entry changed in memory, so it has to wait in the dirty set until it is written out.
    EXPECT_EQ(node::setDirtyBlockIndex.count(const_cast<CBlockIndex*>(pindex)), 1u);
    EXPECT_EQ(Chainstate().CoinsTip().GetBestBlock(), block.GetHash());

    // Spent: the input; created: the coinbase's output and the new output.
    const std::map<COutPoint, Coin> after = AllCoins();
    EXPECT_EQ(after.count(m_p2wpkh[1].outpoint), 0u);
    // One coin is removed and two are added, so the set grows by one.
    EXPECT_EQ(after.size(), before.size() + 1);
    const Coin& created = after.at(COutPoint(block.vTransactions[1]->GetHash(), 0));
    EXPECT_EQ(created.nHeight, static_cast<uint32_t>(pindex->nHeight));
    // The coinbase mark decides whether maturity applies to a coin, so it must be set on the
    // coinbase output and on no ordinary one.
    EXPECT_FALSE(created.fCoinBase);
    EXPECT_TRUE(after.at(COutPoint(block.vTransactions[0]->GetHash(), 0)).fCoinBase);
}

TEST_F(ConnectBlockTest, BlockFoundMutatedAtConnectionStopsTheNode)
{
    // Blocks reach the connection only after passing these checks, so a failure
    // here means local damage.
    CBlock block = BuildBlock({Spend({m_anyone[1]})});
    block.hashMerkleRoot = uint256::ONE;
    // The changed root changes the block hash, so the work has to be found again. SolveBlock
    // leaves the wrong root in place.
    test::SolveBlock(block, Tip(), ConsensusParams());
    {
        LOCK(cs_main);
        // Stores the block without the usual acceptance checks, which would have refused the root
        // long before the connection.
        CBlockIndex* pindex = Store(block);
        // A scratch layer over the coins tip: whatever the trial run spends or adds is dropped
        // with it.
        CCoinsViewCache view(&Chainstate().CoinsTip());
        BlockValidationState check_only;
        // In a check-only run the root is not looked at again, so the block passes and the node is
        // not asked to stop.
        EXPECT_TRUE(Chainstate().ConnectBlock(block, check_only, pindex, view, /*fJustCheck=*/true)) << check_only.ToString();
        EXPECT_TRUE(m_hooks.aborts.empty());
    }
    BlockValidationState state;
    EXPECT_FALSE(Connect(block, state));
    // An error and not an invalid block: the fault lies with the node's own data, so the block is
    // not judged by it.
    EXPECT_TRUE(state.IsError());
    EXPECT_EQ(state.GetRejectReason(), "bad-txnmrklroot");
    ASSERT_EQ(m_hooks.aborts.size(), 1u);
    EXPECT_EQ(m_hooks.aborts[0].first, "Corrupt block found indicating potential hardware failure; shutting down");
    EXPECT_TRUE(ShutdownRequested());
}

using GenesisTest = test::ValidationTest;

TEST_F(GenesisTest, ConnectingChangesNothingButTheBestBlock)
{
    // The fixture connected the genesis block: its coinbase was not added.
    EXPECT_TRUE(AllCoins().empty());
    LOCK(cs_main);
    const CBlock& genesis = Params().GenesisBlock();
    EXPECT_EQ(Chainstate().CoinsTip().GetBestBlock(), genesis.GetHash());

    CBlockIndex* pindex = Chainstate().m_chain.Genesis();
    // The base view is empty, so an entry appearing in the cache could come only from
    // ConnectBlock.
    CCoinsView empty;
    CCoinsViewCache view(&empty);
    BlockValidationState state;
    // A check-only run leaves even the best block unset; the same call without the flag sets it
    // below.
    ASSERT_TRUE(Chainstate().ConnectBlock(genesis, state, pindex, view, /*fJustCheck=*/true));
    EXPECT_TRUE(view.GetBestBlock().IsNull());
    EXPECT_EQ(view.GetCacheSize(), 0u);
    ASSERT_TRUE(Chainstate().ConnectBlock(genesis, state, pindex, view));
    EXPECT_EQ(view.GetBestBlock(), genesis.GetHash());
    // Still no coins after the real connection, because the genesis coinbase cannot be spent and
    // is left out of the set.
    EXPECT_EQ(view.GetCacheSize(), 0u);
}

TEST_F(ConnectBlockTest, AssumeValidSkipsScriptsOnlyBelowEnoughWork)
{
    // A block with a bad signature, and a header on top of it that the best header
    // chain then runs through.
    CMutableTransaction bad_tx = Spend({m_p2wpkh[0]});
    bad_tx.vout[0].nValue -= 1;
    const CBlock bad = BuildBlock({bad_tx});
    // Storing puts the block into the index, so the header below finds it as its parent.
    CBlockIndex* bad_index = Store(bad);
    CBlockIndex* header_index;
    {
        LOCK(cs_main);
        CBlockHeader on_top = bad.GetBlockHeader();
        on_top.hashPrevBlock = bad.GetHash();
        on_top.nTime += 60;
        // The header's work was never solved. AddToBlockIndex does not check it and counts the
        // claimed work, which makes this entry the best header.
        header_index = m_chainman->m_blockman.AddToBlockIndex(on_top, ConsensusParams());
        ASSERT_EQ(pindexBestHeader, header_index);
        // Names the header above the bad block as assumed valid, which covers its ancestors, the
        // bad block among them.
        hashAssumeValid = header_index->GetBlockHash();
    }
    ASSERT_EQ(bad_index->nHeight, header_index->nHeight - 1);

    BlockValidationState state;
    // One unit more than the best header chain has. The shortcut is refused until that chain
    // reaches the minimum, so the wrong signature is found.
    nMinimumChainWork = header_index->nChainWork + 1;
    EXPECT_FALSE(Connect(bad, state, /*advance=*/false));
    EXPECT_EQ(state.GetRejectReason(), NonMandatory(SCRIPT_ERR_EVAL_FALSE));

    // A side branch the assume-valid block does not build on is always verified.
    CMutableTransaction side_tx = Spend({m_p2wpkh[1]});
    side_tx.vout[0].nValue -= 1;
    // Built on the same tip as the bad block, so it is a sibling and not an ancestor of the
    // assumed-valid header.
    const CBlock side = BuildBlock({side_tx});
    // Equality is enough: the minimum now matches the header's work, so work no longer stands in
    // the way of the shortcut.
    nMinimumChainWork = header_index->nChainWork;
    BlockValidationState side_state;
    EXPECT_FALSE(Connect(side, side_state, /*advance=*/false));
    EXPECT_EQ(side_state.GetRejectReason(), NonMandatory(SCRIPT_ERR_EVAL_FALSE));

    BlockValidationState ok_state;
    // The block refused above now connects, wrong signature included, which shows that its scripts
    // were not run.
    EXPECT_TRUE(Connect(bad, ok_state)) << ok_state.ToString();
}

TEST_F(ConnectBlockTest, TestBlockValidityLeavesTheChainStateAlone)
{
    const CBlock block = BuildBlock({Spend({m_anyone[1]}), Spend({m_mldsa[1]})});
    const std::map<COutPoint, Coin> before = AllCoins();
    const CBlockIndex* tip = Tip();
    LOCK(cs_main);
    BlockValidationState state;
    EXPECT_TRUE(TestBlockValidity(state, Params(), Chainstate(), block, Chainstate().m_chain.Tip())) << state.ToString();
    EXPECT_EQ(Tip(), tip);
    EXPECT_EQ(AllCoins(), before);
    // The check uses a temporary entry, so the block must not become known to the node.
    EXPECT_EQ(m_chainman->m_blockman.LookupBlockIndex(block.GetHash()), nullptr);

    // Each stage reports its own failure.
    CBlock too_old = block;
    // A block's time must be above the median of its predecessors, so the median itself is the
    // latest value still refused.
    too_old.nTime = tip->GetMedianTimePast();
    test::SolveBlock(too_old, tip, ConsensusParams());
    BlockValidationState header_state;
    EXPECT_FALSE(TestBlockValidity(header_state, Params(), Chainstate(), too_old, Chainstate().m_chain.Tip()));
    EXPECT_EQ(header_state.GetRejectReason(), "time-too-old");

    CBlock bad_root = block;
    // With the mark left set, the block check would return at once and the wrong root would go
    // unseen.
    bad_root.fChecked = false; // a copy keeps the checked mark
    bad_root.hashMerkleRoot = uint256::ONE;
    test::SolveBlock(bad_root, tip, ConsensusParams());
    BlockValidationState block_state;
    EXPECT_FALSE(TestBlockValidity(block_state, Params(), Chainstate(), bad_root, Chainstate().m_chain.Tip()));
    EXPECT_EQ(block_state.GetRejectReason(), "bad-txnmrklroot");
    // Without the merkle check the block goes on to the connection.
    BlockValidationState unchecked;
    // The last two arguments keep the proof-of-work check and turn off the merkle root check, as
    // for a template whose root is not final.
    EXPECT_TRUE(TestBlockValidity(unchecked, Params(), Chainstate(), bad_root, Chainstate().m_chain.Tip(), true, false))
        << unchecked.ToString();

    // The coinbase takes one zelnit too many, a fault that shows only once the fees are known from
    // the spent coins.
    const CBlock overpaid = BuildBlock({Spend({m_anyone[1]})}, ALGO_SHA256D, 1);
    BlockValidationState connect_state;
    EXPECT_FALSE(TestBlockValidity(connect_state, Params(), Chainstate(), overpaid, Chainstate().m_chain.Tip()));
    EXPECT_EQ(connect_state.GetRejectReason(), "bad-cb-amount");
}

TEST_F(GenesisTest, ChainsOfHundredsOfBlocksGrowInOrder)
{
    Mine(300, SpendKind::P2WPKH);
    LOCK(cs_main);
    const CBlockIndex* tip = Tip();
    ASSERT_EQ(tip->nHeight, 300);
    // Counts the transactions of the chain up to the tip: one coinbase in each of 300 blocks and
    // one in the genesis block.
    EXPECT_EQ(tip->nChainTx, 301u);
    EXPECT_EQ(pindexBestHeader, tip);
    // The loop ends at the genesis block without testing it, as it has no parent and no undo data.
    for (const CBlockIndex* pindex = tip; pindex->pprev; pindex = pindex->pprev) {
        ASSERT_TRUE(pindex->IsValid(BLOCK_VALID_SCRIPTS)) << pindex->nHeight;
        ASSERT_TRUE(pindex->nStatus & BLOCK_HAVE_UNDO) << pindex->nHeight;
    }
    // One coin per mined block and none for the genesis block, whose coinbase is not in the set.
    EXPECT_EQ(AllCoins().size(), 300u);
}

} // namespace
