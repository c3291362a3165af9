// The wallet's signing layer: it hands transactions, PSBTs and messages to the
// key managers, and fills inputs with dummy signatures for size estimates.

#include <wallet/wallet.h>

#include <external_signer.h>
#include <psbt.h>
#include <script/sign.h>
#include <script/standard.h>
#include <wallet/external_signer_scriptpubkeyman.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/scriptpubkeyman/legacy.h>

#include <algorithm>
#include <typeinfo>
#include <vector>

namespace wallet {

namespace {

/** Witness element sizes of the post-quantum spends: signature, public key. */
constexpr size_t MLDSA_SIG_BYTES = 3309;
constexpr size_t MLDSA_PUBKEY_BYTES = 1952;
constexpr size_t SLHDSA_SIG_BYTES = 7856;
constexpr size_t SLHDSA_PUBKEY_BYTES = 32;

// Drops any witness the input already had and puts in two zero-filled elements, signature first,
// then public key. Only their lengths matter: the ML-DSA sizes give 3309 + 1952 = 5261 bytes, the
// SLH-DSA sizes 7856 + 32 = 7888.
void SetZeroWitness(CTxIn& tx_in, size_t sig_bytes, size_t pubkey_bytes)
{
    tx_in.scriptWitness.stack.clear();
    tx_in.scriptWitness.stack.emplace_back(sig_bytes, 0);
    tx_in.scriptWitness.stack.emplace_back(pubkey_bytes, 0);
}

} // namespace

// Signs only transactions whose every input spends an output of a transaction in mapWallet,
// because the coins are gathered from there. One unknown input gives false before any manager is
// asked.
bool CWallet::SignTransaction(CMutableTransaction& tx) const
{
    AssertLockHeld(m_wallet_lock);
    std::map<COutPoint, Coin> coins;
    for (const CTxIn& input : tx.vin) {
        const auto it = mapWallet.find(input.prevout.hash);
        // The index test must come before vout is read below: with two outputs, n = 2 is already
        // out of range.
        if (it == mapWallet.end() || input.prevout.n >= it->second.tx->vout.size()) return false;
        const CWalletTx& wtx = it->second;
        coins[input.prevout] = Coin(wtx.tx->vout[input.prevout.n], wtx.m_confirm.block_height, wtx.IsCoinBase());
    }
    std::map<int, std::string> input_errors;
    return SignTransaction(tx, coins, /*sighash=*/0, input_errors);
}

// Offers the same tx to one manager after another, so each works on what the earlier ones left in
// it, and stops at the first that returns true. After false, tx may still hold part of the
// signatures.
bool CWallet::SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                              std::map<int, std::string>& input_errors) const
{
    for (ScriptPubKeyMan* spk_man : SigningOrder()) {
        if (spk_man->SignTransaction(tx, coins, sighash, input_errors)) return true;
    }
    return false;
}

std::vector<ScriptPubKeyMan*> CWallet::SigningOrder() const
{
    // A descriptor manager's pass re-verifies every input without the
    // post-quantum rules and would flag the post-quantum inputs; the
    // legacy-style managers (the post-quantum one among them) accept what
    // others signed, so they go last and the result does not hang on the set's
    // order in memory.
    std::vector<ScriptPubKeyMan*> ordinary;
    std::vector<ScriptPubKeyMan*> legacy_style;
    for (const auto& [id, spk_man] : m_spk_managers) {
        // The cast also matches classes derived from LegacyScriptPubKeyMan, which is how the
        // post-quantum manager lands in this group.
        if (dynamic_cast<LegacyScriptPubKeyMan*>(spk_man.get())) {
            legacy_style.push_back(spk_man.get());
        } else {
            ordinary.push_back(spk_man.get());
        }
    }
    // Each group is reversed by itself, so A, B, then L becomes B, A, then L: a legacy-style
    // manager still never comes before an ordinary one.
    if (m_reverse_sign_order_for_test) {
        std::reverse(ordinary.begin(), ordinary.end());
        std::reverse(legacy_style.begin(), legacy_style.end());
    }
    ordinary.insert(ordinary.end(), legacy_style.begin(), legacy_style.end());
    return ordinary;
}

// Works on a copy and moves it into tx only on success. After false, tx is as the caller passed
// it, even if some managers had already signed the copy.
bool CWallet::SignWithoutLock(CMutableTransaction& tx, const std::vector<ScriptPubKeyMan*>& order,
                              const std::map<COutPoint, Coin>& coins) const
{
    // A plain descriptor manager needs only its own lock and the master key,
    // which the caller's KeyUseHold keeps; the other kinds sign under the
    // wallet lock, from the start, so that the managers' order stays.
    CMutableTransaction signing(tx);
    std::map<int, std::string> input_errors;
    for (const ScriptPubKeyMan* spk_man : order) {
        // typeid on the dereferenced pointer compares the exact class; a dynamic_cast would also
        // let derived classes through.
        if (typeid(*spk_man) != typeid(DescriptorScriptPubKeyMan)) return false;
        if (spk_man->SignTransaction(signing, coins, /*sighash=*/0, input_errors)) {
            tx = std::move(signing);
            return true;
        }
    }
    return false;
}

// Blocks until no KeyUseHold is left. A new hold needs m_wallet_lock, which the caller has, so the
// count can only fall during the wait; Release does not take that lock, so holders can finish. The
// calling thread must not have a hold of its own, or the count would never reach zero.
void CWallet::WaitForKeyUsers() const
{
    AssertLockHeld(m_wallet_lock);
    std::unique_lock<std::mutex> lock(m_key_use_mutex);
    m_key_use_ended.wait(lock, [&] { return m_key_users == 0; });
}

namespace {
/** The wallet this thread signs for under a KeyUseHold, if any. */
thread_local const CWallet* g_key_use_wallet{nullptr};
} // namespace

KeyUseHold::KeyUseHold(const CWallet& wallet) : m_wallet(&wallet)
{
    AssertLockHeld(wallet.m_wallet_lock);
    std::lock_guard<std::mutex> lock(wallet.m_key_use_mutex);
    ++wallet.m_key_users;
    g_key_use_wallet = &wallet;
}

// Answers for the calling thread only: a hold that another thread has on the same wallet gives
// false.
bool KeyUseHold::HeldOn(const CWallet& wallet) { return g_key_use_wallet == &wallet; }

// Must run on the thread that created the hold, since it clears that thread's own marker. A second
// call finds m_wallet null and does nothing.
void KeyUseHold::Release()
{
    if (!m_wallet) return;
    g_key_use_wallet = nullptr;
    {
        // Lowered under the mutex, so that a waiter cannot miss the change between testing the
        // count and going to sleep.
        std::lock_guard<std::mutex> lock(m_wallet->m_key_use_mutex);
        --m_wallet->m_key_users;
    }
    m_wallet->m_key_use_ended.notify_all();
    m_wallet = nullptr;
}

// Stops at the first manager that reports an error; what earlier managers filled in stays, and
// complete is then not written. n_signed may be null; otherwise it is the sum over the managers
// that succeeded.
TransactionError CWallet::FillPSBT(PartiallySignedTransaction& psbtx, bool& complete, int sighash_type, bool sign,
                                   bool zlp32derivs, size_t* n_signed) const
{
    if (n_signed) *n_signed = 0;
    // Taken from the PSBT as given, before the wallet adds anything.
    const PrecomputedTransactionData txdata = PrecomputePSBTData(psbtx);
    LOCK(m_wallet_lock);
    for (unsigned int i = 0; i < psbtx.tx->vin.size(); ++i) {
        const CTxIn& txin = psbtx.tx->vin[i];
        PSBTInput& input = psbtx.inputs.at(i);
        if (PSBTInputSigned(input)) continue;
        if (!input.non_witness_utxo) {
            const auto it = mapWallet.find(txin.prevout.hash);
            if (it != mapWallet.end()) input.non_witness_utxo = it->second.tx;
        }
    }
    for (ScriptPubKeyMan* spk_man : GetAllScriptPubKeyMans()) {
        int n_signed_this_spkm = 0;
        const TransactionError res =
            spk_man->FillPSBT(psbtx, txdata, sighash_type, sign, zlp32derivs, &n_signed_this_spkm);
        if (res != TransactionError::NONE) return res;
        if (n_signed) *n_signed += n_signed_this_spkm;
    }
    // Judged from the inputs themselves, so signatures already in the PSBT count too. One unsigned
    // input makes it false.
    complete = true;
    for (const PSBTInput& input : psbtx.inputs) complete &= PSBTInputSigned(input);
    return TransactionError::NONE;
}

SigningResult CWallet::SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const
{
    // Before any manager's lock: an encrypted manager reads the master key, which
    // this lock guards, under its own.
    LOCK(m_wallet_lock);
    SignatureData sigdata;
    const CScript script_pub_key = GetScriptForDestination(pkhash);
    for (const auto& [id, spk_man] : m_spk_managers) {
        // The first manager able to provide the script decides: if its signing fails, that result
        // is returned and no other manager is tried.
        if (spk_man->CanProvide(script_pub_key, sigdata)) return spk_man->SignMessage(message, pkhash, str_sig);
    }
    return SigningResult::SIGN_NO_PRIVATE_KEY;
}

std::unique_ptr<SigningProvider> CWallet::GetSolvingProvider(const CScript& script) const
{
    SignatureData sigdata;
    return GetSolvingProvider(script, sigdata);
}

std::unique_ptr<SigningProvider> CWallet::GetSolvingProvider(const CScript& script, SignatureData& sigdata) const
{
    for (const auto& [id, spk_man] : m_spk_managers) {
        if (spk_man->CanProvide(script, sigdata)) return spk_man->GetSolvingProvider(script);
    }
    return nullptr;
}

bool CWallet::DisplayAddress(const CTxDestination& dest, UniValue* answer)
{
    const CScript script_pub_key = GetScriptForDestination(dest);
    ScriptPubKeyMan* spk_man = GetScriptPubKeyMan(script_pub_key);
    if (!spk_man) return false;
    auto* signer_spk_man = dynamic_cast<ExternalSignerScriptPubKeyMan*>(spk_man);
    if (!signer_spk_man) return false;
    const ExternalSigner signer = ExternalSignerScriptPubKeyMan::GetExternalSigner();
    return signer_spk_man->DisplayAddress(script_pub_key, signer, answer);
}

bool CWallet::DummySignInput(CTxIn& tx_in, const CTxOut& txout, bool use_max_sig) const
{
    // The temporary provider lives until the end of this full expression, so the raw pointer stays
    // valid throughout the call.
    return DummySignInput(tx_in, txout, GetSolvingProvider(txout.scriptPubKey).get(), use_max_sig);
}

bool CWallet::DummySignInput(CTxIn& tx_in, const CTxOut& txout, const SigningProvider* provider,
                             bool use_max_sig) const
{
    std::vector<std::vector<unsigned char>> solutions;
    // The post-quantum types are settled by the script type alone, before the provider is tested,
    // so a null provider still succeeds for them. For the other types it means false.
    switch (Solver(txout.scriptPubKey, solutions)) {
    case TxoutType::WITNESS_V2_MLDSA:
        SetZeroWitness(tx_in, MLDSA_SIG_BYTES, MLDSA_PUBKEY_BYTES);
        return true;
    case TxoutType::WITNESS_V3_SLHDSA:
        SetZeroWitness(tx_in, SLHDSA_SIG_BYTES, SLHDSA_PUBKEY_BYTES);
        return true;
    default:
        break;
    }
    const CScript& spk = txout.scriptPubKey;
    if (!provider) return false;
    SignatureData sigdata;
    if (!ProduceSignature(*provider, use_max_sig ? DUMMY_MAXIMUM_SIGNATURE_CREATOR : DUMMY_SIGNATURE_CREATOR, spk,
                          sigdata)) {
        return false;
    }
    // Reached only with a complete dummy solution, so a failure leaves tx_in unchanged.
    UpdateInput(tx_in, sigdata);
    return true;
}

bool CWallet::DummySignTx(CMutableTransaction& tx, const std::vector<CTxOut>& txouts, bool use_max_sig) const
{
    // This vector owns the providers, and looked_up borrows them index by index. Growth moves only
    // the owning pointers, not the objects, so the borrowed ones stay valid. An output nobody can
    // solve has a null entry.
    std::vector<std::unique_ptr<SigningProvider>> providers;
    std::vector<const SigningProvider*> looked_up;
    for (const CTxOut& txout : txouts) {
        providers.push_back(GetSolvingProvider(txout.scriptPubKey));
        looked_up.push_back(providers.back().get());
    }
    return DummySignTx(tx, txouts, looked_up, use_max_sig);
}

// The three lists run in parallel: txouts[i] is the output that tx.vin[i] spends. A shorter vin or
// providers makes at() throw. On false, the inputs before the failing one keep their dummies.
bool CWallet::DummySignTx(CMutableTransaction& tx, const std::vector<CTxOut>& txouts,
                          const std::vector<const SigningProvider*>& providers, bool use_max_sig) const
{
    for (size_t i = 0; i < txouts.size(); ++i) {
        if (!DummySignInput(tx.vin.at(i), txouts[i], providers.at(i), use_max_sig)) return false;
    }
    return true;
}

} // namespace wallet
