// The legacy manager's ownership table, solving data, transaction signing with
// its post-quantum pass, PSBT filling, signed messages and the four imports. Every
// signed input is checked by the script engine on its own terms.

#include <key_io.h>
#include <policy/policy.h>
#include <psbt.h>
#include <script/script_error.h>
#include <script/sign.h>
#include <script/transaction_checker.h>
#include <script/verify_flags.h>
#include <script/verify_script.h>
#include <test/consensus/ecc_fixture.h>
#include <test/lib/python_oracle.h>
#include <test/wallet/pq_keyman_test_util.h>
#include <util/message.h>
#include <util/strencodings.h>
#include <wallet/scriptpubkeyman/pq_sign.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace wallet;

namespace {

// Gives each test a legacy manager with a seed over its own storage, so keys, scripts and watched
// outputs added in one test don't reach another. Tests set up ownership through m_spk, then ask it
// what it owns or have it sign. Signatures are checked outside the manager, by the script engine
// or by Python, so a manager that merely agrees with itself would not pass.
class LegacySigning : public test::PQKeymanTest
{
protected:
    LegacySigning() : m_storage(WalletDir()), m_spk(SeededManager(m_storage)) {}

    /** A held key from a fixed secret. */
    CKey Held(const char* hex, bool compressed = true)
    {
        const CKey key = test::KeyFromHex(hex, compressed);
        // A failed add is reported here but the key is still returned, so later failures in the
        // same test may follow from this one.
        EXPECT_TRUE(m_spk->AddKey(key));
        return key;
    }
    /** The stored post-quantum key of the window at index 0 of type. */
    CScript PQOutput(OutputType type) { return GetScriptForDestination(NewAddress(*m_spk, type)); }

    // Must stay declared before m_spk: members are initialised in declaration order and destroyed
    // in reverse, and the manager is built from this storage.
    test::KeymanTestStorage m_storage;
    std::unique_ptr<LegacyScriptPubKeyMan> m_spk;
};

// Three distinct secrets, so that a test can hold one key, watch another and leave a third
// unknown. K3 is never given to the manager as a private key.
const char* const K1 = "0000000000000000000000000000000000000000000000000000000000000011";
const char* const K2 = "0000000000000000000000000000000000000000000000000000000000000022";
const char* const K3 = "0000000000000000000000000000000000000000000000000000000000000033";

// These helpers only build the output script. The manager does not learn the inner script from
// them; a test that needs it known calls AddCScript as well.
CScript P2SH(const CScript& redeem) { return GetScriptForDestination(ScriptHash(redeem)); }
CScript P2WSH(const CScript& witness_script) { return GetScriptForDestination(WitnessV0ScriptHash(witness_script)); }
CScript Multisig(int required, const std::vector<CPubKey>& keys) { return GetScriptForMultisig(required, keys); }

TEST_F(LegacySigning, OwnershipTable)
{
    const CKey compressed = Held(K1);
    // Held uncompressed on purpose: witness version 0 accepts compressed keys only, so this key
    // separates the rows that pass in P2SH from those that fail in P2WSH.
    const CKey uncompressed = Held(K2, false);
    const CKey foreign = test::KeyFromHex(K3, true);
    const CScript p2wpkh_uncompressed = GetScriptForDestination(WitnessV0KeyHash(uncompressed.GetPubKey()));
    const CScript mixed_multisig = Multisig(1, {compressed.GetPubKey(), uncompressed.GetPubKey()});
    const CScript bare_1of1 = Multisig(1, {compressed.GetPubKey()});
    const CScript watched_1of1 = Multisig(1, {foreign.GetPubKey()});
    const CScript mldsa = PQOutput(OutputType::MLDSA);
    const CScript slhdsa = PQOutput(OutputType::SLHDSA);
    const CScript foreign_v2 = CScript() << OP_2 << std::vector<unsigned char>(32, 0xab);
    const CScript short_v3 = CScript() << OP_3 << std::vector<unsigned char>(31, 0xab);
    // Itself a P2SH script, wrapped once more in P2SH below to give the nesting that the table
    // expects to be refused.
    const CScript p2sh_of_p2sh_inner = P2SH(GetScriptForDestination(PKHash(compressed.GetPubKey())));
    {
        // The inner scripts are registered before the table is checked, so that an ISMINE_NO for a
        // nested or wrapped script can't be put down to an unknown redeem script. P2SH(mldsa), for
        // one, is refused although both the program and its key are held.
        LOCK(m_spk->cs_KeyStore);
        EXPECT_TRUE(m_spk->AddCScript(p2sh_of_p2sh_inner));
        EXPECT_TRUE(m_spk->AddCScript(GetScriptForDestination(PKHash(compressed.GetPubKey()))));
        EXPECT_TRUE(m_spk->AddCScript(mixed_multisig));
        EXPECT_TRUE(m_spk->AddCScript(P2WSH(mixed_multisig)));
        EXPECT_TRUE(m_spk->AddCScript(mldsa));
    }
    // Watching does not override an invalid form: this nested P2SH is expected as ISMINE_NO, while
    // the two scripts watched next come out as ISMINE_WATCH_ONLY.
    EXPECT_TRUE(m_spk->AddWatchOnly(P2SH(p2sh_of_p2sh_inner)));
    EXPECT_TRUE(m_spk->AddWatchOnly(watched_1of1));
    EXPECT_TRUE(m_spk->AddWatchOnly(foreign_v2));

    struct Row {
        const char* what;
        CScript script;
        isminetype expected;
    };
    // Several rows are meant to be read as pairs. The mixed multisig is spendable in P2SH but not
    // in P2WSH, which differs only in the witness rules for keys; a bare 1-of-1 multisig is not
    // owned even with its key held, yet the same shape is reported once watched.
    const Row rows[] = {
        {"P2PKH of a held key", GetScriptForDestination(PKHash(compressed.GetPubKey())), ISMINE_SPENDABLE},
        {"P2PK of a held key", GetScriptForRawPubKey(uncompressed.GetPubKey()), ISMINE_SPENDABLE},
        {"P2PKH of another key", GetScriptForDestination(PKHash(foreign.GetPubKey())), ISMINE_NO},
        {"P2WPKH of a held compressed key", GetScriptForDestination(WitnessV0KeyHash(compressed.GetPubKey())), ISMINE_SPENDABLE},
        {"P2WPKH of a held uncompressed key, not learned", p2wpkh_uncompressed, ISMINE_NO},
        {"P2SH-wrapped P2WPKH of a held compressed key",
         P2SH(GetScriptForDestination(WitnessV0KeyHash(compressed.GetPubKey()))), ISMINE_SPENDABLE},
        {"P2SH of a P2SH redeem script, watched", P2SH(p2sh_of_p2sh_inner), ISMINE_NO},
        {"P2WSH of a multisig with an uncompressed key", P2WSH(mixed_multisig), ISMINE_NO},
        {"the same multisig in P2SH", P2SH(mixed_multisig), ISMINE_SPENDABLE},
        {"bare 1-of-1 multisig of a held key", bare_1of1, ISMINE_NO},
        {"bare 1-of-1 multisig, watched", watched_1of1, ISMINE_WATCH_ONLY},
        {"witness version 2 of a held key", mldsa, ISMINE_SPENDABLE},
        {"witness version 3 of a held key", slhdsa, ISMINE_SPENDABLE},
        {"P2SH of a held witness version 2 program", P2SH(mldsa), ISMINE_NO},
        {"witness version 3 of 31 bytes", short_v3, ISMINE_NO},
        {"witness version 2 without the key, watched", foreign_v2, ISMINE_WATCH_ONLY},
        {"OP_RETURN", CScript() << OP_RETURN << std::vector<unsigned char>(4, 1), ISMINE_NO},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the ones after it; the description
    // identifies the row in the output.
    for (const Row& row : rows) EXPECT_EQ(m_spk->IsMine(row.script), row.expected) << row.what;

    // Once the P2WPKH form of the uncompressed key is known, the witness version 0
    // test of its key hash makes it invalid: still not owned.
    {
        LOCK(m_spk->cs_KeyStore);
        EXPECT_TRUE(m_spk->AddCScript(p2wpkh_uncompressed));
    }
    EXPECT_EQ(m_spk->IsMine(p2wpkh_uncompressed), ISMINE_NO);
    // The P2SH wrapping of the same program must be refused too, though its redeem script is now
    // known.
    EXPECT_EQ(m_spk->IsMine(P2SH(p2wpkh_uncompressed)), ISMINE_NO);

    // Solving data: a known redeem script is enough, whatever its keys.
    const CScript foreign_multisig = Multisig(1, {foreign.GetPubKey()});
    {
        LOCK(m_spk->cs_KeyStore);
        EXPECT_TRUE(m_spk->AddCScript(foreign_multisig));
    }
    SignatureData sigdata;
    // Being able to provide solving data is not ownership: the only key in this multisig is
    // foreign, yet the known redeem script suffices. The P2PKH of the same foreign key has no such
    // script to offer and is refused.
    EXPECT_TRUE(m_spk->CanProvide(P2SH(foreign_multisig), sigdata));
    SignatureData none;
    EXPECT_FALSE(m_spk->CanProvide(GetScriptForDestination(PKHash(foreign.GetPubKey())), none));
    // A bare multisig with one held key: only the dummy signature shows the key.
    SignatureData bare;
    EXPECT_TRUE(m_spk->CanProvide(Multisig(1, {compressed.GetPubKey(), foreign.GetPubKey()}), bare));
}

// Ownership has to be decided without decrypting anything: a locked wallet must still recognise
// its post-quantum outputs. LockedWalletHasNoPostQuantumKey covers the other half, that signing
// does fail in this state.
TEST_F(LegacySigning, OwnedWhileLocked)
{
    test::KeymanTestStorage storage(WalletDir() / "encrypted");
    // Encrypted before the manager is seeded, so its keys are created in an encrypted wallet. The
    // address is taken before Lock().
    storage.Encrypt();
    auto spk = SeededManager(storage);
    const CScript mldsa = GetScriptForDestination(NewAddress(*spk, OutputType::MLDSA));
    storage.Lock();
    EXPECT_EQ(spk->IsMine(mldsa), ISMINE_SPENDABLE);
}

/** Spends one coin per script (amounts 1, 2, ... ZLN) to one output. */
struct Spend {
    CMutableTransaction tx;
    // The coins handed to the signer, keyed by prevout. Tests erase or alter entries between
    // construction and signing to imitate a caller that knows less than it should; Verifies reads
    // the same map.
    std::map<COutPoint, Coin> coins;

    explicit Spend(const std::vector<CScript>& scripts)
    {
        for (size_t i = 0; i < scripts.size(); ++i) {
            // The hash is the byte i + 1 repeated 32 times, so input 0 spends 0101...01 and input
            // 1 spends 0202...02. Starting at 1 avoids the null hash, and the prevouts stay
            // distinct for up to 255 scripts.
            const COutPoint prevout(uint256(std::vector<unsigned char>(32, static_cast<unsigned char>(i + 1))), 0);
            tx.vin.emplace_back(prevout);
            // Amounts differ by input, 1 coin for the first and 4 for the fourth, so a signature
            // made over another input's amount does not verify.
            coins.emplace(prevout, Coin(CTxOut((i + 1) * COIN, scripts[i]), 1, false));
        }
        // Two outputs, so that inputs 0 and 1 each have an output at their own index, which
        // SIGHASH_SINGLE needs. Their sum is COIN whatever the inputs hold; only scripts are
        // verified here, not fees.
        tx.vout.emplace_back(COIN / 2, CScript() << OP_RETURN);
        tx.vout.emplace_back(COIN / 2, CScript() << OP_RETURN);
    }

    bool Verifies(unsigned int n, ScriptError& serror) const
    {
        const CTransaction frozen(tx);
        std::vector<CTxOut> spent;
        // The spent outputs are collected in the order of vin, as the precomputed data matches
        // them to inputs by position. A coin that a test has erased makes at() throw, so this is
        // only for transactions with every coin present.
        for (const CTxIn& in : frozen.vin) spent.push_back(coins.at(in.prevout).out);
        PrecomputedTransactionData txdata;
        txdata.Init(frozen, std::move(spent));
        const CTxOut& out = coins.at(frozen.vin[n].prevout).out;
        // The checker keeps references to frozen and txdata, so both must live until VerifyScript
        // returns. With FAIL, absent precomputed data counts as a failed check rather than an
        // assertion.
        const TransactionSignatureChecker checker(&frozen, n, out.nValue, txdata, MissingDataBehavior::FAIL);
        // SCRIPT_VERIFY_PQR is added to the standard flags so that the post-quantum witness
        // programs are really checked here.
        return VerifyScript(frozen.vin[n].scriptSig, out.scriptPubKey, &frozen.vin[n].scriptWitness,
                            STANDARD_SCRIPT_VERIFY_FLAGS | SCRIPT_VERIFY_PQR, checker, &serror);
    }
};

TEST_F(LegacySigning, SignsEveryKindOfInputInOneTransaction)
{
    const CKey key = Held(K1);
    const std::vector<CScript> scripts{PQOutput(OutputType::MLDSA), PQOutput(OutputType::SLHDSA),
                                       GetScriptForDestination(WitnessV0KeyHash(key.GetPubKey())),
                                       GetScriptForDestination(PKHash(key.GetPubKey()))};
    for (int sighash : {0x00, 0x01}) {
        SCOPED_TRACE(sighash);
        // Built anew for each hash type, so that witnesses from the first round can't satisfy the
        // second.
        Spend spend(scripts);
        std::map<int, std::string> errors;
        EXPECT_TRUE(m_spk->SignTransaction(spend.tx, spend.coins, sighash, errors));
        EXPECT_TRUE(errors.empty());
        for (unsigned int i = 0; i < scripts.size(); ++i) {
            ScriptError serror;
            EXPECT_TRUE(spend.Verifies(i, serror)) << i << ": " << ScriptErrorString(serror);
        }
        const auto& w0 = spend.tx.vin[0].scriptWitness.stack;
        const auto& w1 = spend.tx.vin[1].scriptWitness.stack;
        // ASSERT, because the elements are indexed right after. The witness is the signature
        // followed by the public key, and the sizes are exactly those of ML-DSA-65 and of an
        // SLH-DSA signature of 7856 bytes, which leaves no room for an appended hash type byte.
        ASSERT_EQ(w0.size(), 2u);
        ASSERT_EQ(w1.size(), 2u);
        EXPECT_EQ(w0[0].size(), 3309u);
        EXPECT_EQ(w0[1].size(), 1952u);
        EXPECT_EQ(w1[0].size(), 7856u);
        EXPECT_EQ(w1[1].size(), 32u);
        // The ordinary inputs are signed with SIGHASH_ALL in both cases.
        EXPECT_EQ(spend.tx.vin[2].scriptWitness.stack[0].back(), SIGHASH_ALL);
    }
}

TEST_F(LegacySigning, PostQuantumInputsNeedTheWholeTransactionAKeyAndTheAmount)
{
    const CKey key = Held(K1);
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(key.GetPubKey()));
    const CScript mldsa = PQOutput(OutputType::MLDSA);

    // Any other hash type: the post-quantum input stays unsigned with the ordinary
    // pass's error; the other input is signed with that type.
    for (int sighash : {0x02, 0x03, 0x81}) {
        SCOPED_TRACE(sighash);
        Spend spend({mldsa, p2wpkh});
        std::map<int, std::string> errors;
        EXPECT_FALSE(m_spk->SignTransaction(spend.tx, spend.coins, sighash, errors));
        // Checked with ASSERT before errors[0] is read, since operator[] would otherwise insert an
        // empty string and the comparison below would pass on it.
        ASSERT_EQ(errors.count(0), 1u);
        EXPECT_EQ(errors.count(1), 0u);
        EXPECT_NE(errors[0], PQ_ERROR_KEY_NOT_AVAILABLE);
        EXPECT_TRUE(spend.tx.vin[0].scriptWitness.IsNull());
        // An ECDSA signature in a script carries its hash type as the last byte, so this shows the
        // requested type was used and not replaced by SIGHASH_ALL.
        EXPECT_EQ(spend.tx.vin[1].scriptWitness.stack[0].back(), sighash);
    }

    // A missing coin fails the whole but not the post-quantum input.
    {
        Spend spend({mldsa, p2wpkh});
        spend.coins.erase(spend.tx.vin[1].prevout);
        std::map<int, std::string> errors;
        EXPECT_FALSE(m_spk->SignTransaction(spend.tx, spend.coins, SIGHASH_ALL, errors));
        // Comparing the whole map also proves that input 0 reported nothing: the call returns
        // false for the transaction, yet the input that could be signed keeps its witness.
        EXPECT_EQ(errors, (std::map<int, std::string>{{1, "Input not found or already spent"}}));
        EXPECT_EQ(spend.tx.vin[0].scriptWitness.stack.size(), 2u);
    }

    // The amount the caller did not know: not signed.
    {
        Spend spend({mldsa});
        // MAX_MONEY acts as the mark for an unknown amount. The amount is part of what is signed,
        // so the input is refused with an error of its own instead of getting a signature over a
        // wrong value.
        spend.coins.begin()->second.out.nValue = MAX_MONEY;
        std::map<int, std::string> errors;
        EXPECT_FALSE(m_spk->SignTransaction(spend.tx, spend.coins, SIGHASH_ALL, errors));
        EXPECT_EQ(errors, (std::map<int, std::string>{{0, "Missing amount"}}));
        EXPECT_TRUE(spend.tx.vin[0].scriptWitness.IsNull());
    }
}

TEST_F(LegacySigning, LockedWalletHasNoPostQuantumKey)
{
    test::KeymanTestStorage storage(WalletDir() / "encrypted");
    storage.Encrypt();
    auto spk = SeededManager(storage);
    const CScript mldsa = GetScriptForDestination(NewAddress(*spk, OutputType::MLDSA));
    storage.Lock();
    Spend spend({mldsa});
    std::map<int, std::string> errors;
    EXPECT_FALSE(spk->SignTransaction(spend.tx, spend.coins, SIGHASH_ALL, errors));
    EXPECT_EQ(errors, (std::map<int, std::string>{{0, "Post-quantum private key not available"}}));
    // The same manager and the same transaction are used again after unlocking: the failed attempt
    // must leave nothing behind that blocks a later one.
    storage.Unlock();
    errors.clear();
    EXPECT_TRUE(spk->SignTransaction(spend.tx, spend.coins, SIGHASH_ALL, errors));
    ScriptError serror;
    EXPECT_TRUE(spend.Verifies(0, serror)) << ScriptErrorString(serror);
}

TEST_F(LegacySigning, KeysOfAPlainWalletSignOnceItIsEncrypted)
{
    const CScript slhdsa = PQOutput(OutputType::SLHDSA);
    const int stored = CountRecords(m_storage, "pqkey");
    // Without stored keys the two counts below would both be zero and the comparison would prove
    // nothing.
    ASSERT_GT(stored, 0);
    m_storage.Encrypt();
    // The storage gets its master key first, as the manager encrypts its keys with it. Each plain
    // record must be replaced by an encrypted one: none left under the old name, and the same
    // number under the new.
    ASSERT_TRUE(m_spk->Encrypt(m_storage.MasterKey(), nullptr));
    EXPECT_EQ(CountRecords(m_storage, "pqkey"), 0);
    EXPECT_EQ(CountRecords(m_storage, "cpqkey"), stored);
    Spend spend({slhdsa});
    std::map<int, std::string> errors;
    // The manager was not reloaded, so the key it held in plain form must now be reached through
    // the encrypted copy.
    EXPECT_TRUE(m_spk->SignTransaction(spend.tx, spend.coins, SIGHASH_ALL, errors));
    ScriptError serror;
    EXPECT_TRUE(spend.Verifies(0, serror)) << ScriptErrorString(serror);
}

TEST_F(LegacySigning, FillPSBTCountsAndRefusals)
{
    const CKey key = Held(K1);
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(key.GetPubKey()));
    const CScript mldsa = PQOutput(OutputType::MLDSA);
    // Two signable inputs, one post-quantum input and one without UTXO data.
    Spend spend({p2wpkh, p2wpkh, mldsa, p2wpkh});
    const auto make = [&] {
        PartiallySignedTransaction psbt(spend.tx);
        // Inputs 0 to 2 get their UTXO and input 3 is left bare. Every case below starts from a
        // fresh copy, because FillPSBT changes the PSBT it is given.
        for (unsigned int i = 0; i < 3; ++i) psbt.inputs[i].witness_utxo = spend.coins.at(spend.tx.vin[i].prevout).out;
        return psbt;
    };

    PartiallySignedTransaction unsigned_psbt = make();
    int count = -1;
    EXPECT_EQ(m_spk->FillPSBT(unsigned_psbt, PrecomputePSBTData(unsigned_psbt), SIGHASH_ALL, /*sign=*/false, false, &count),
              TransactionError::NONE);
    // Without signing, the count covers the inputs that have UTXO data, here 0, 1 and 2, the
    // post-quantum one included. It is not a promise that they can be signed: the signing call
    // below counts 2. All four inputs remain unsigned.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(CountPSBTUnsignedInputs(unsigned_psbt), 4u);

    PartiallySignedTransaction psbt = make();
    EXPECT_EQ(m_spk->FillPSBT(psbt, PrecomputePSBTData(psbt), SIGHASH_ALL, /*sign=*/true, false, &count),
              TransactionError::NONE);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(PSBTInputSigned(psbt.inputs[0]));
    EXPECT_TRUE(PSBTInputSigned(psbt.inputs[1]));
    EXPECT_FALSE(PSBTInputSigned(psbt.inputs[2]));
    // The post-quantum input is passed over without an error, so a caller can't take
    // TransactionError::NONE as proof of a complete PSBT and has to look at the count or the
    // inputs.
    EXPECT_TRUE(psbt.inputs[2].final_scriptwitness.IsNull());

    PartiallySignedTransaction mismatch = make();
    // Input 1 asks for a hash type other than the one passed to the call. Inputs are handled in
    // order and nothing is rolled back, so input 0 is already signed when the error is returned.
    mismatch.inputs[1].sighash = SIGHASH_NONE;
    EXPECT_EQ(m_spk->FillPSBT(mismatch, PrecomputePSBTData(mismatch), SIGHASH_ALL, true, false, &count),
              TransactionError::SIGHASH_DIFFERS);
    EXPECT_TRUE(PSBTInputSigned(mismatch.inputs[0]));

    // A default PSBT holds no transaction at all. It is refused with an error, and the count comes
    // back as 0.
    PartiallySignedTransaction empty;
    EXPECT_EQ(m_spk->FillPSBT(empty, PrecomputedTransactionData(), SIGHASH_ALL, true, false, &count),
              TransactionError::PSBT_MALFORMED);
    EXPECT_EQ(count, 0);
    PartiallySignedTransaction short_inputs = make();
    // Four transaction inputs but three PSBT inputs: this mismatch is thrown, not returned as a
    // TransactionError, so callers must keep both lists the same length.
    short_inputs.inputs.pop_back();
    EXPECT_THROW(m_spk->FillPSBT(short_inputs, PrecomputedTransactionData(), SIGHASH_ALL, false, false, nullptr),
                 std::out_of_range);

    PartiallySignedTransaction out_of_range = make();
    CMutableTransaction prev;
    prev.vout.emplace_back(COIN, p2wpkh);
    out_of_range.inputs[0].non_witness_utxo = MakeTransactionRef(prev);
    // The previous transaction has one output, at index 0, so index 1 points past its end and must
    // be refused before any output is read.
    out_of_range.tx->vin[0].prevout.n = 1;
    EXPECT_EQ(m_spk->FillPSBT(out_of_range, PrecomputedTransactionData(), SIGHASH_ALL, true, false, nullptr),
              TransactionError::INPUTS_MISSING_OR_SPENT);
}

// The signed message checked with python3-ecdsa: the compact signature's header
// gives the recovery id, the public key recovered from the double SHA-256 of the
// magic and the message must be the signer's.
const char* const MESSAGE_CHECK = R"(import base64, hashlib, sys
from ecdsa import SECP256k1, VerifyingKey, util
sig_b64, message, pubkey_hex = sys.stdin.read().split("\n")[:3]
def ser(b):
    return bytes([len(b)]) + b
digest = hashlib.sha256(hashlib.sha256(ser(b"Zelno Signed Message:\n") + ser(message.encode())).digest()).digest()
sig = base64.b64decode(sig_b64)
header = sig[0]
recid = (header - 27) & 3
keys = VerifyingKey.from_public_key_recovery_with_digest(sig[1:], digest, SECP256k1, sigdecode=util.sigdecode_string)
print(any(k.to_string("compressed").hex() == pubkey_hex for k in keys), header >= 31)
)";

TEST_F(LegacySigning, SignMessage)
{
    const CKey key = Held(K1);
    const PKHash pkhash(key.GetPubKey());
    std::string signature;
    ASSERT_EQ(m_spk->SignMessage("hello zelno", pkhash, signature), SigningResult::SIGN_OK);
    EXPECT_EQ(MessageVerify(EncodeDestination(pkhash), signature, "hello zelno"), MessageVerificationResult::VERIFY_OK);
    // The script splits its input by line and writes the message length as a single byte, so the
    // message must be short and hold no newline.
    const auto lines = test::RunPython(MESSAGE_CHECK, {signature, "hello zelno", HexStr(key.GetPubKey())});
    ASSERT_EQ(lines.size(), 1u);
    // The second True is the header being at least 31, which marks a compressed key. With recovery
    // id 1 the header is 27 + 1 + 4 = 32, and (32 - 27) & 3 gives 1 again.
    EXPECT_EQ(lines[0], "True True");

    std::string none;
    EXPECT_EQ(m_spk->SignMessage("hello", PKHash(test::KeyFromHex(K3, true).GetPubKey()), none),
              SigningResult::SIGN_NO_PRIVATE_KEY);
}

TEST_F(LegacySigning, Imports)
{
    const CKey key = test::KeyFromHex(K1, true);
    const CKey watched = test::KeyFromHex(K2, true);
    LOCK(m_spk->cs_KeyStore);

    // Scripts: timestamp 0 leaves the first-key time, 1 makes it unknown.
    const int64_t first = m_spk->GetTimeFirstKey();
    const CScript script_a = CScript() << OP_1 << OP_DROP;
    const CScript script_b = CScript() << OP_2 << OP_DROP;
    EXPECT_TRUE(m_spk->ImportScripts({script_a}, 0));
    EXPECT_TRUE(m_spk->HaveCScript(CScriptID(script_a)));
    EXPECT_EQ(m_spk->GetTimeFirstKey(), first);
    // script_a is already held and is skipped, while script_b is still added: a duplicate neither
    // fails the import nor stops it.
    EXPECT_TRUE(m_spk->ImportScripts({script_a, script_b}, 1));
    EXPECT_TRUE(m_spk->HaveCScript(CScriptID(script_b)));
    EXPECT_EQ(m_spk->GetTimeFirstKey(), 1);
    EXPECT_TRUE(m_log.Has("Already have script " + HexStr(script_a) + ", skipping"));

    // Private keys: stored with their time, a second import skipped.
    EXPECT_TRUE(m_spk->ImportPrivKeys({{key.GetPubKey().GetID(), key}}, 1600000000));
    EXPECT_TRUE(m_spk->HaveKey(key.GetPubKey().GetID()));
    // Importing the key is enough for its P2WPKH output to be owned; no script has to be added
    // separately.
    EXPECT_EQ(m_spk->IsMine(GetScriptForDestination(WitnessV0KeyHash(key.GetPubKey()))), ISMINE_SPENDABLE);
    EXPECT_TRUE(m_spk->ImportPrivKeys({{key.GetPubKey().GetID(), key}}, 1700000000));
    // The later time of the second import must not replace the first, or a rescan starting from
    // the key's time could begin too late.
    EXPECT_EQ(m_spk->KeyMetadata().at(key.GetPubKey().GetID()).nCreateTime, 1600000000);
    EXPECT_TRUE(m_log.Has("Already have key with pubkey " + HexStr(key.GetPubKey()) + ", skipping"));

    // Public keys: watched through their P2PK script, into the pool when asked.
    const CKeyID wid = watched.GetPubKey().GetID();
    const size_t pool_before = m_spk->GetKeyPoolSize();
    // The id list and the map go together: the list names the keys to import and the map supplies
    // each public key by its id.
    EXPECT_TRUE(m_spk->ImportPubKeys({wid}, {{wid, watched.GetPubKey()}}, {}, /*add_keypool=*/true, false, 1650000000));
    EXPECT_EQ(m_spk->IsMine(GetScriptForRawPubKey(watched.GetPubKey())), ISMINE_WATCH_ONLY);
    EXPECT_EQ(m_spk->GetKeyPoolSize(), pool_before + 1);
    EXPECT_EQ(m_spk->KeyMetadata().at(wid).nCreateTime, 1650000000);
    // Again: logged and skipped, nothing written, metadata untouched.
    m_storage.db().ResetCounts();
    EXPECT_TRUE(m_spk->ImportPubKeys({wid}, {{wid, watched.GetPubKey()}}, {}, true, false, 1750000000));
    EXPECT_EQ(m_storage.db().writes, 0);
    EXPECT_EQ(m_spk->KeyMetadata().at(wid).nCreateTime, 1650000000);
    EXPECT_TRUE(m_log.Has("Already have pubkey " + HexStr(watched.GetPubKey()) + ", skipping"));

    // Output scripts: watched unless owned with solving data; a script without
    // solving data is always re-added.
    const CScript owned = GetScriptForDestination(PKHash(key.GetPubKey()));
    const CScript other = CScript() << OP_RETURN << std::vector<unsigned char>(3, 7);
    // One call, two outcomes: owned is already spendable through the imported key and is left out
    // of the watched scripts, while other belongs to no key and is watched.
    EXPECT_TRUE(m_spk->ImportScriptPubKeys({owned, other}, /*have_solving_data=*/true, 1660000000));
    EXPECT_FALSE(m_spk->HaveWatchOnly(owned));
    EXPECT_TRUE(m_spk->HaveWatchOnly(other));
    m_storage.db().ResetCounts();
    EXPECT_TRUE(m_spk->ImportScriptPubKeys({other}, /*have_solving_data=*/false, 1670000000));
    // The script is watched already, so only the flag for missing solving data explains a write
    // here.
    EXPECT_GT(m_storage.db().writes, 0);

    // A failed write ends the import.
    m_storage.db().FailWrites("cscript");
    EXPECT_FALSE(m_spk->ImportScripts({CScript() << OP_3 << OP_DROP}, 0));
}

} // namespace
