// The wallet's signing layer over a descriptor wallet with its post-quantum
// manager: dummy signatures and their sizes (recomputed by an independent
// serializer), signing mixed spends in either manager order, PSBTs, messages
// and the external signer's address display.

#include <key.h>
#include <key_io.h>
#include <policy/policy.h>
#include <psbt.h>
#include <script/script_error.h>
#include <script/sighash.h>
#include <script/standard.h>
#include <script/transaction_checker.h>
#include <script/verify_flags.h>
#include <script/verify_script.h>
#include <test/lib/paths.h>
#include <test/lib/pq_random_source.h>
#include <test/lib/python_oracle.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/wallet_object_setup.h>
#include <util/message.h>
#include <util/strencodings.h>
#include <wallet/spend.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace wallet;

namespace test {
namespace {

// Verifies passes this one set for each input it checks, so ordinary and post-quantum inputs of a
// mixed spend are judged alike. SCRIPT_VERIFY_PQR is added by OR, so the bit is set whatever the
// standard set holds.
constexpr unsigned int FULL_FLAGS = STANDARD_SCRIPT_VERIFY_FLAGS | SCRIPT_VERIFY_PQR;

// Serializes an input as the node does, from its rules: outpoint, script,
// sequence; the witness stack apart. weight = 3 * base + total, vsize rounds up.
const char* const INPUT_VSIZE_ORACLE = R"(
import sys
from zelno_ser import compact_size
for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    script_sig = bytes.fromhex(parts[0]) if parts[0] != "-" else b""
    stack = [bytes.fromhex(p) if p != "-" else b"" for p in parts[1:]]
    base = bytes(32) + b"\xff\xff\xff\xff" + compact_size(len(script_sig)) + script_sig + b"\xff\xff\xff\xff"
    wit = compact_size(len(stack)) + b"".join(compact_size(len(e)) + e for e in stack)
    weight = 3 * len(base) + len(base) + len(wit)
    print((weight + 3) // 4)
)";

// Gives the Python oracle one input per line: the script signature in hex, then each witness
// element, separated by spaces. An empty field is written as "-", because the script's split()
// would swallow it and shift the fields after it. Outpoint and sequence are left out, since their
// 36 and 4 bytes never change the size. A dummy P2WPKH input becomes "-", 142 hex digits and 66
// hex digits.
std::string OracleLine(const CTxIn& in)
{
    std::string line = in.scriptSig.empty() ? "-" : HexStr(in.scriptSig);
    for (const auto& e : in.scriptWitness.stack) line += " " + (e.empty() ? std::string("-") : HexStr(e));
    return line;
}

// Fixture with a fresh descriptor wallet for each test. The usual path is NewScript for a wallet
// address, Fund to make the wallet know a transaction paying it, SpendAll to build the unsigned
// spend, a signing call under test, and Verifies to run the script interpreter on the result.
class WalletSigning : public WalletKeysTest
{
protected:
    void SetUp() override
    {
        WalletKeysTest::SetUp();
        m_wallet = MakeWallet("sign");
        // The flag has to be on before the descriptor managers are set up below.
        ASSERT_TRUE(m_wallet->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->SetupDescriptorScriptPubKeyMans();
    }
    // The wallet goes before the base fixture tears down the environment it was made in.
    void TearDown() override
    {
        m_wallet.reset();
        WalletKeysTest::TearDown();
    }

    // Takes the wallet lock itself, yet one test calls it with that lock already held, so it
    // relies on the lock being re-entrant. Each call asks the manager for a new destination. The
    // checks are EXPECT because gtest's ASSERT macros need a function returning void.
    CScript NewScript(OutputType type)
    {
        LOCK(m_wallet->m_wallet_lock);
        ScriptPubKeyMan* spkm = m_wallet->GetScriptPubKeyMan(type, false);
        EXPECT_NE(spkm, nullptr);
        CTxDestination dest;
        std::string error;
        EXPECT_TRUE(spkm->GetNewDestination(type, dest, error)) << error;
        return GetScriptForDestination(dest);
    }

    /** A wallet transaction paying these scripts, 1 ZLN each, entered in the wallet. */
    CTransactionRef Fund(const std::vector<CScript>& scripts, unsigned char salt = 1)
    {
        CMutableTransaction fund;
        // The input spends a made-up outpoint whose hash is the salt byte repeated 32 times.
        // Nothing signs or checks this input.
        fund.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, salt)), 0));
        for (const CScript& s : scripts) fund.vout.emplace_back(COIN, s);
        CTransactionRef tx = MakeTransactionRef(std::move(fund));
        LOCK(m_wallet->m_wallet_lock);
        // Signing calls that are given no coins have only this entry to learn the scripts and
        // amounts from, so the funding transaction must be entered before such a call.
        m_wallet->mapWallet.emplace(tx->GetHash(), CWalletTx(m_wallet.get(), tx));
        return tx;
    }

    // Input n spends output n of the funding transaction, in order, which lets tests address
    // inputs by the position of their script in Fund's list. Nothing is signed yet.
    static CMutableTransaction SpendAll(const CTransactionRef& from)
    {
        CMutableTransaction spend;
        for (uint32_t i = 0; i < from->vout.size(); ++i) spend.vin.emplace_back(COutPoint(from->GetHash(), i));
        // Pays everything back to the first script, less a fixed fee of 100000 units: four funded
        // outputs give 4 * COIN - 100000.
        spend.vout.emplace_back(from->vout.size() * COIN - 100000, from->vout[0].scriptPubKey);
        return spend;
    }

    // Runs the full script check on input n and leaves the reason for a failure in serror. Only
    // the output index of each outpoint is looked up, not its hash, so all inputs must spend the
    // given transaction; an index past its outputs throws from at().
    static bool Verifies(const CMutableTransaction& mtx, const CTransaction& from, unsigned int n,
                         ScriptError& serror)
    {
        const CTransaction tx(mtx);
        std::vector<CTxOut> spent;
        // The spent outputs are collected for all inputs, in input order, even though one is
        // verified: signature hashes may commit to the amounts and scripts of the others.
        for (const CTxIn& in : tx.vin) spent.push_back(from.vout.at(in.prevout.n));
        PrecomputedTransactionData txdata;
        txdata.Init(tx, std::move(spent));
        const CTxOut& out = from.vout.at(tx.vin[n].prevout.n);
        const TransactionSignatureChecker checker(&tx, n, out.nValue, txdata, MissingDataBehavior::FAIL);
        return VerifyScript(tx.vin[n].scriptSig, out.scriptPubKey, &tx.vin[n].scriptWitness, FULL_FLAGS, checker,
                            &serror);
    }

    ScopedTestRandomSource m_random{72};
    // Members are constructed before SetUp runs, so the small key pool is already in force when
    // the managers are created.
    ScopedArg m_keypool{"-keypool", "2"};
    // Null until SetUp fills it, and released in TearDown rather than by the fixture's destructor.
    std::unique_ptr<CWallet> m_wallet;
};

TEST_F(WalletSigning, DummySignaturesHaveTheRealShapeAndSize)
{
    const CScript mldsa_held = NewScript(OutputType::MLDSA);
    const CScript slhdsa_held = NewScript(OutputType::SLHDSA);
    // Witness programs picked by hand, for which the wallet has made no key. The dummy must still
    // come out full-sized, as the signature and public key lengths follow from the output type
    // alone.
    const CScript mldsa_foreign = GetScriptForDestination(WitnessV2MLDSA(uint256::ONE));
    const CScript slhdsa_foreign = GetScriptForDestination(WitnessV3SLHDSA(uint256::ONE));
    const CScript p2wpkh = NewScript(OutputType::BECH32);
    const CScript p2pkh = NewScript(OutputType::LEGACY);
    const CScript p2sh_p2wpkh = NewScript(OutputType::P2SH_SEGWIT);

    struct Row {
        std::string name;
        CScript script;
        // Asks for the largest signature: 72 bytes in place of 71 for the ordinary types. The
        // post-quantum rows expect the same sizes either way.
        bool max_sig;
        int vsize;
        std::vector<size_t> witness;  //!< element sizes
        // The first script byte is a direct push, whose opcode equals the length pushed: the
        // signature of 71 or 72 bytes for P2PKH, the 22-byte redeem script for P2SH-P2WPKH.
        size_t script_sig_first_push; //!< 0: no script signature
    };
    // The sizes can be checked by hand. P2WPKH: the base is 36 + 1 + 4 = 41 bytes and the witness
    // 1 + 1 + 71 + 1 + 33 = 107, so the weight is 4 * 41 + 107 = 271 and rounds up to 68. A
    // 72-byte signature gives 272, still 68. P2PKH carries its signature in the base, where a byte
    // weighs four, so the maximum moves from 148 to 149. ML-DSA needs three-byte length prefixes:
    // 164 + 5268 = 5432, exactly 1358.
    const std::vector<Row> rows{
        {"ML-DSA held", mldsa_held, false, 1358, {3309, 1952}, 0},
        {"ML-DSA held, maximum", mldsa_held, true, 1358, {3309, 1952}, 0},
        {"ML-DSA without a key", mldsa_foreign, false, 1358, {3309, 1952}, 0},
        {"ML-DSA without a key, maximum", mldsa_foreign, true, 1358, {3309, 1952}, 0},
        {"SLH-DSA held", slhdsa_held, false, 2015, {7856, 32}, 0},
        {"SLH-DSA held, maximum", slhdsa_held, true, 2015, {7856, 32}, 0},
        {"SLH-DSA without a key", slhdsa_foreign, false, 2015, {7856, 32}, 0},
        {"SLH-DSA without a key, maximum", slhdsa_foreign, true, 2015, {7856, 32}, 0},
        {"P2WPKH", p2wpkh, false, 68, {71, 33}, 0},
        {"P2WPKH, maximum", p2wpkh, true, 68, {72, 33}, 0},
        {"P2PKH", p2pkh, false, 148, {}, 71},
        {"P2PKH, maximum", p2pkh, true, 149, {}, 72},
        {"P2SH-P2WPKH", p2sh_p2wpkh, false, 91, {71, 33}, 22},
        {"P2SH-P2WPKH, maximum", p2sh_p2wpkh, true, 91, {72, 33}, 22},
    };
    // Inputs are gathered here so that Python is started once for the whole table.
    std::vector<std::string> oracle_lines;
    LOCK(m_wallet->m_wallet_lock);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTxIn in(COutPoint(), CScript(), CTxIn::SEQUENCE_FINAL);
        ASSERT_TRUE(m_wallet->DummySignInput(in, CTxOut(COIN, row.script), row.max_sig));
        std::vector<size_t> sizes;
        for (const auto& e : in.scriptWitness.stack) sizes.push_back(e.size());
        EXPECT_EQ(sizes, row.witness);
        if (row.script_sig_first_push == 0) {
            EXPECT_TRUE(in.scriptSig.empty());
        } else {
            ASSERT_FALSE(in.scriptSig.empty());
            EXPECT_EQ(static_cast<size_t>(in.scriptSig[0]), row.script_sig_first_push);
        }
        for (const auto& e : in.scriptWitness.stack) {
            // Picks out the post-quantum rows by their large first element. The ordinary dummies
            // are held to their sizes only, not to their content.
            if (row.witness.size() == 2 && row.witness[0] > 1000) {
                EXPECT_EQ(e, std::vector<unsigned char>(e.size(), 0)); // zero-filled
            }
        }
        EXPECT_EQ(GetVirtualTransactionInputSize(in, 0, 0), row.vsize);
        // Same size reached from the output alone, without a prepared input, so the estimate and
        // the dummy signer cannot drift apart.
        EXPECT_EQ(CalculateMaximumSignedInputSize(CTxOut(COIN, row.script), m_wallet.get(), row.max_sig), row.vsize);
        oracle_lines.push_back(OracleLine(in));
    }
    const std::vector<std::string> vsizes = RunPython(INPUT_VSIZE_ORACLE, oracle_lines);
    // Must hold before the loop below indexes the answers by row.
    ASSERT_EQ(vsizes.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(vsizes[i], std::to_string(rows[i].vsize)) << rows[i].name;

    // A post-quantum dummy replaces only the witness.
    CTxIn in(COutPoint(), CScript() << OP_1, CTxIn::SEQUENCE_FINAL);
    // Three elements are put in beforehand, so a count of two afterwards shows that the old stack
    // was replaced and not appended to.
    in.scriptWitness.stack = {{1}, {2}, {3}};
    ASSERT_TRUE(m_wallet->DummySignInput(in, CTxOut(COIN, slhdsa_foreign), false));
    EXPECT_EQ(in.scriptSig, CScript() << OP_1);
    EXPECT_EQ(in.scriptWitness.stack.size(), 2u);
}

TEST_F(WalletSigning, DummySigningStopsAtAScriptTheWalletCannotSolve)
{
    CKey other;
    other.MakeNewKey(true);
    const CScript unknown = GetScriptForDestination(WitnessV0KeyHash(other.GetPubKey()));
    const CScript known = NewScript(OutputType::BECH32);
    LOCK(m_wallet->m_wallet_lock);

    // Script, sequence and witness all get recognisable values, so any change made by the failing
    // call would show.
    CTxIn in(COutPoint(uint256::ONE, 3), CScript() << OP_2, 7);
    in.scriptWitness.stack = {{9}};
    const CTxIn before = in;
    EXPECT_FALSE(m_wallet->DummySignInput(in, CTxOut(COIN, unknown), false));
    EXPECT_EQ(in, before);
    // The stack has its own check, so the result does not rest on what CTxIn equality covers.
    EXPECT_EQ(in.scriptWitness.stack, before.scriptWitness.stack);
    // A size of -1 stands for "cannot be estimated", both for a script the wallet cannot solve
    // and, on the next line, for a call with no wallet. Callers have to test for it before adding
    // sizes up.
    EXPECT_EQ(CalculateMaximumSignedInputSize(CTxOut(COIN, unknown), m_wallet.get(), true), -1);
    EXPECT_EQ(CalculateMaximumSignedInputSize(CTxOut(COIN, known), nullptr, false), -1);

    CMutableTransaction tx;
    for (int i = 0; i < 3; ++i) tx.vin.emplace_back(COutPoint(uint256::ONE, i));
    // Inputs are filled in order up to the first failure. Input 0 keeps its two-element dummy,
    // input 1 fails, and input 2 stays empty although its script is known. A false return
    // therefore leaves the transaction partly filled.
    EXPECT_FALSE(m_wallet->DummySignTx(tx, {CTxOut(COIN, known), CTxOut(COIN, unknown), CTxOut(COIN, known)}));
    EXPECT_EQ(tx.vin[0].scriptWitness.stack.size(), 2u);
    EXPECT_TRUE(tx.vin[1].scriptWitness.IsNull());
    EXPECT_TRUE(tx.vin[2].scriptWitness.IsNull());

    CMutableTransaction all;
    for (int i = 0; i < 2; ++i) all.vin.emplace_back(COutPoint(uint256::ONE, i));
    // The final argument asks for maximum signatures on every input: 72 bytes for the ordinary
    // one, while the ML-DSA one stays at 3309.
    EXPECT_TRUE(m_wallet->DummySignTx(all, {CTxOut(COIN, known), CTxOut(COIN, NewScript(OutputType::MLDSA))}, true));
    EXPECT_EQ(all.vin[0].scriptWitness.stack[0].size(), 72u);
    EXPECT_EQ(all.vin[1].scriptWitness.stack[0].size(), 3309u);
}

// The four scripts are of four output types, so no single type's signing completes the spend. Each
// manager's pass has to keep what earlier passes signed, whichever comes first.
TEST_F(WalletSigning, MixedSpendSignsCompletelyInEitherManagerOrder)
{
    const CTransactionRef from = Fund({NewScript(OutputType::MLDSA), NewScript(OutputType::SLHDSA),
                                       NewScript(OutputType::BECH32), NewScript(OutputType::LEGACY)});
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reversed" : "id order");
        // The switch stays on after the loop, so the four-argument call further down also runs in
        // reversed order.
        m_wallet->m_reverse_sign_order_for_test = reverse;
        // A fresh unsigned spend for each order, so signatures from the first pass cannot carry
        // the second.
        CMutableTransaction spend = SpendAll(from);
        LOCK(m_wallet->m_wallet_lock);
        ASSERT_TRUE(m_wallet->SignTransaction(spend));
        for (unsigned int n = 0; n < spend.vin.size(); ++n) {
            ScriptError serror;
            EXPECT_TRUE(Verifies(spend, *from, n, serror)) << n << ": " << ScriptErrorString(serror);
        }
    }

    // The four-argument form with the coins given reports no input errors.
    CMutableTransaction spend = SpendAll(from);
    std::map<COutPoint, Coin> coins;
    // The caller supplies the coins here, one per outpoint, at height 1 and not from a coinbase.
    for (const CTxIn& in : spend.vin) coins.emplace(in.prevout, Coin(from->vout[in.prevout.n], 1, false));
    std::map<int, std::string> errors;
    LOCK(m_wallet->m_wallet_lock);
    EXPECT_TRUE(m_wallet->SignTransaction(spend, coins, SIGHASH_ALL, errors));
    EXPECT_TRUE(errors.empty());
}

TEST_F(WalletSigning, AnInputTheWalletDidNotFundSignsNothing)
{
    const CTransactionRef from = Fund({NewScript(OutputType::BECH32), NewScript(OutputType::MLDSA)});
    // Two ways of being unknown: a transaction the wallet has never seen, and a known one with an
    // index past its end, since its two outputs are 0 and 1.
    for (const COutPoint& foreign : {COutPoint(uint256::ONE, 0), COutPoint(from->GetHash(), 2)}) {
        SCOPED_TRACE(foreign.ToString());
        CMutableTransaction spend = SpendAll(from);
        // The unknown input comes last, behind two the wallet could sign. That those stay empty
        // shows the failure comes before any signature is written.
        spend.vin.emplace_back(foreign);
        LOCK(m_wallet->m_wallet_lock);
        EXPECT_FALSE(m_wallet->SignTransaction(spend));
        for (const CTxIn& in : spend.vin) {
            EXPECT_TRUE(in.scriptSig.empty());
            EXPECT_TRUE(in.scriptWitness.IsNull());
        }
    }
}

TEST_F(WalletSigning, FillPSBTAttachesSignsOrdinaryInputsAndStopsAtTheFirstError)
{
    const CTransactionRef from = Fund({NewScript(OutputType::BECH32), NewScript(OutputType::MLDSA)});
    {
        PartiallySignedTransaction psbt(SpendAll(from));
        // Both results start at values the call must overwrite, true and 99, so an assertion
        // cannot pass on a leftover.
        bool complete = true;
        size_t n_signed = 99;
        ASSERT_EQ(m_wallet->FillPSBT(psbt, complete, SIGHASH_ALL, /*sign=*/true, false, &n_signed),
                  TransactionError::NONE);
        // The funding transaction is attached to both inputs, including the post-quantum one that
        // remains unsigned.
        for (const PSBTInput& input : psbt.inputs) {
            ASSERT_NE(input.non_witness_utxo, nullptr);
            EXPECT_EQ(input.non_witness_utxo->GetHash(), from->GetHash());
        }
        EXPECT_TRUE(PSBTInputSigned(psbt.inputs[0]));
        EXPECT_FALSE(PSBTInputSigned(psbt.inputs[1])); // post-quantum inputs are not signed here
        EXPECT_FALSE(complete);
        EXPECT_EQ(n_signed, 1u);
    }
    {
        // Without signing: data only.
        PartiallySignedTransaction psbt(SpendAll(from));
        bool complete = true;
        size_t n_signed = 99;
        ASSERT_EQ(m_wallet->FillPSBT(psbt, complete, SIGHASH_ALL, /*sign=*/false, false, &n_signed),
                  TransactionError::NONE);
        EXPECT_FALSE(PSBTInputSigned(psbt.inputs[0]));
        EXPECT_NE(psbt.inputs[0].non_witness_utxo, nullptr);
        EXPECT_FALSE(complete);
        // Without signing every manager counts each input it could sign: the sum over managers.
        EXPECT_EQ(n_signed, 2 * m_wallet->m_spk_managers.size());
    }
    {
        // An input asking for another sighash: the first manager's error comes back,
        // the completeness flag untouched.
        PartiallySignedTransaction psbt(SpendAll(from));
        // The input asks for SIGHASH_NONE while the call passes SIGHASH_ALL.
        psbt.inputs[0].sighash = SIGHASH_NONE;
        bool complete = true;
        size_t n_signed = 99;
        EXPECT_EQ(m_wallet->FillPSBT(psbt, complete, SIGHASH_ALL, true, false, &n_signed),
                  TransactionError::SIGHASH_DIFFERS);
        // Still the value set above, so after an error the flag says nothing about the PSBT. The
        // signed count, by contrast, has been reset from 99 to zero.
        EXPECT_TRUE(complete);
        EXPECT_EQ(n_signed, 0u);
    }
    {
        // Every input already signed: nothing attached, complete.
        PartiallySignedTransaction psbt(SpendAll(from));
        // Any non-empty final witness marks an input as signed. The single byte is no real
        // signature, so completeness here does not mean the spend would verify.
        for (PSBTInput& input : psbt.inputs) input.final_scriptwitness.stack = {{1}};
        bool complete = false;
        ASSERT_EQ(m_wallet->FillPSBT(psbt, complete), TransactionError::NONE);
        for (const PSBTInput& input : psbt.inputs) EXPECT_EQ(input.non_witness_utxo, nullptr);
        EXPECT_TRUE(complete);
    }
    {
        // A PSBT with fewer inputs than its transaction.
        PartiallySignedTransaction psbt(SpendAll(from));
        // One input entry is left for a transaction with two inputs. The mismatch surfaces as an
        // exception, not as a TransactionError.
        psbt.inputs.pop_back();
        bool complete = false;
        EXPECT_THROW(m_wallet->FillPSBT(psbt, complete), std::out_of_range);
    }
}

TEST_F(WalletSigning, MessagesAreSignedByTheManagerThatKnowsTheKey)
{
    CKey other;
    other.MakeNewKey(true);
    std::string sig = "untouched";
    // The key was made outside the wallet, so no manager can sign for it.
    EXPECT_EQ(m_wallet->SignMessage("hello", PKHash(other.GetPubKey()), sig), SigningResult::SIGN_NO_PRIVATE_KEY);
    EXPECT_EQ(SigningResultString(SigningResult::SIGN_NO_PRIVATE_KEY), "Private key not available");

    const CScript p2pkh = NewScript(OutputType::LEGACY);
    CTxDestination dest;
    ASSERT_TRUE(ExtractDestination(p2pkh, dest));
    const PKHash pkhash = std::get<PKHash>(dest);
    ASSERT_EQ(m_wallet->SignMessage("hello", pkhash, sig), SigningResult::SIGN_OK);
    EXPECT_EQ(MessageVerify(EncodeDestination(dest), sig, "hello"), MessageVerificationResult::VERIFY_OK);
    // Verification has to depend on the text as well as the key. Which failure comes back for the
    // altered message is left open.
    EXPECT_NE(MessageVerify(EncodeDestination(dest), sig, "hullo"), MessageVerificationResult::VERIFY_OK);
}

// An encrypted manager's keys are read under its lock and need the master key,
// which the wallet lock guards: a message signer that took the manager's lock
// first and then waited for the wallet's would wait for ever beside any call
// that holds the wallet lock and asks the manager (an address, a payment).
TEST_F(WalletSigning, AMessageSignedOnAnEncryptedWalletTakesTheWalletLockBeforeTheManagers)
{
    const SecureString passphrase{"message lock"};
    bilingual_str error;
    ASSERT_TRUE(m_wallet->EncryptWallet(passphrase, error)) << error.original;
    // The signing thread needs the master key, so the wallet must stay unlocked from here on.
    ASSERT_TRUE(m_wallet->Unlock(passphrase));
    const CScript p2pkh = NewScript(OutputType::LEGACY);
    CTxDestination dest;
    ASSERT_TRUE(ExtractDestination(p2pkh, dest));
    const PKHash pkhash = std::get<PKHash>(dest);
    // Fetched up front under the wallet lock, so the probing loop only touches the manager's own
    // lock. The wallet keeps ownership.
    DescriptorScriptPubKeyMan* manager;
    {
        LOCK(m_wallet->m_wallet_lock);
        manager = dynamic_cast<DescriptorScriptPubKeyMan*>(m_wallet->GetScriptPubKeyMan(OutputType::LEGACY, false));
    }
    ASSERT_TRUE(manager);

    std::string sig;
    // Starts as a failure, so SIGN_OK at the end can only come from the thread.
    SigningResult result = SigningResult::SIGN_FAILED;
    // Declared outside the locked block because it must be joined after the wallet lock is
    // released.
    std::thread signer;
    bool manager_held = false;
    {
        // Held during the whole probe, so a signer that follows the order waits here and cannot
        // have reached the manager's lock.
        LOCK(m_wallet->m_wallet_lock);
        signer = std::thread([&] { result = m_wallet->SignMessage("hello", pkhash, sig); });
        // The signer may take the manager's lock only once it has the wallet's.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{1};
        while (!manager_held && std::chrono::steady_clock::now() < until) {
            // Trying never blocks, so the test reports a wrong order instead of hanging in it.
            // Success means nobody else holds the lock, and it is given back at once. With the
            // right order each try succeeds and the loop runs its full second.
            if (manager->m_desc_lock.try_lock()) {
                manager->m_desc_lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds{1});
            } else {
                manager_held = true;
            }
        }
    }
    // The signer can go on only now that the wallet lock is free; joining inside the block would
    // wait for ever. After the join, result and sig can be read without a race.
    signer.join();
    EXPECT_FALSE(manager_held) << "the signer held the manager's lock while it waited for the wallet's";
    ASSERT_EQ(result, SigningResult::SIGN_OK);
    EXPECT_EQ(MessageVerify(EncodeDestination(dest), sig, "hello"), MessageVerificationResult::VERIFY_OK);
}

TEST_F(WalletSigning, SolvingProvidersComeFromTheManagerThatCanProvide)
{
    const CScript p2wpkh = NewScript(OutputType::BECH32);
    CKey other;
    other.MakeNewKey(true);
    LOCK(m_wallet->m_wallet_lock);
    // The provider is tested by solving the script with it, not just by being there. A script for
    // a key from outside the wallet yields null, which callers must expect.
    const auto provider = m_wallet->GetSolvingProvider(p2wpkh);
    ASSERT_NE(provider, nullptr);
    EXPECT_TRUE(IsSolvable(*provider, p2wpkh));
    EXPECT_EQ(m_wallet->GetSolvingProvider(GetScriptForDestination(WitnessV0KeyHash(other.GetPubKey()))), nullptr);
}

TEST_F(WalletSigning, DisplayAddressOfAnOrdinaryAddressStartsNoSigner)
{
    const fs::path state = Dir() / "signer";
    fs::create_directories(state);
    // A working signer command is configured on purpose: without one, a refusal would not show
    // that the wallet chose not to start it.
    ScopedArg signer{"-signer", Python3() + " " +
                                    (SourceDir() / "test" / "functional" / "test_framework" / "signer.py").string() +
                                    " --state " + state.string()};
    CTxDestination dest;
    ASSERT_TRUE(ExtractDestination(NewScript(OutputType::BECH32), dest));
    LOCK(m_wallet->m_wallet_lock);
    // Refused although the address is the wallet's own; the later call covers an address it does
    // not know.
    EXPECT_FALSE(m_wallet->DisplayAddress(dest));
    CKey other;
    other.MakeNewKey(true);
    EXPECT_FALSE(m_wallet->DisplayAddress(WitnessV0KeyHash(other.GetPubKey())));
    // The missing call log in the signer's state directory is the evidence that neither request
    // launched the process.
    EXPECT_FALSE(fs::exists(state / "calls.log"));
}

} // namespace
} // namespace test
