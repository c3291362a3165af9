// One loaded wallet as interfaces::Wallet: thin adapters that copy what they
// read into value records, so that the GUI never touches the wallet's records
// or its lock.

#include <interfaces/wallet.h>

#include <consensus/params.h>
#include <interfaces/handler.h>
#include <policy/fees.h>
#include <psbt.h>
#include <rpc/check.h>
#include <script/signingprovider.h>
#include <wallet/coincontrol.h>
#include <wallet/feebumper.h>
#include <wallet/fees.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>
#include <wallet/wallet/held_spends.h>
#include <wallet/walletdb.h>

#include <limits>
#include <memory>
#include <string>

namespace wallet {
namespace {

using interfaces::FoundBlock;
using interfaces::Handler;
using interfaces::MakeHandler;
using interfaces::WalletAddress;
using interfaces::WalletBalances;
using interfaces::WalletOrderForm;
using interfaces::WalletTxOut;
using interfaces::WalletTxStatus;
using interfaces::WalletValueMap;

// A coinbase has exactly one input, and that input spends no earlier output, so its prevout is
// null. Both tests matter: a transaction with two inputs fails the first, and an ordinary payment
// with one input fails the second. Testing the size first also keeps vin[0] from being read on an
// empty list.
bool IsNullCoinbase(const CTransaction& tx)
{
    return tx.vin.size() == 1 && tx.vin[0].prevout.IsNull();
}

// Copies a transaction into a record that stays usable after the lock is released. The vectors are
// parallel: input_ownership[i] belongs to vin[i], and the three output vectors share the index of
// vout, so each pass of a loop must add exactly one element to each of its vectors.
interfaces::WalletTx MakeWalletTx(CWallet& wallet, const CWalletTx& wtx)
{
    // The WalletImpl methods that call this already hold the lock, so it is taken a second time
    // here. That works only while m_wallet_lock is recursive.
    LOCK(wallet.m_wallet_lock);
    interfaces::WalletTx result;
    result.tx = wtx.tx;
    result.input_ownership.reserve(wtx.tx->vin.size());
    for (const CTxIn& txin : wtx.tx->vin) result.input_ownership.push_back(wallet.IsMine(txin));
    result.output_ownership.reserve(wtx.tx->vout.size());
    result.output_destinations.reserve(wtx.tx->vout.size());
    result.output_destination_ownership.reserve(wtx.tx->vout.size());
    for (const CTxOut& txout : wtx.tx->vout) {
        result.output_ownership.push_back(wallet.IsMine(txout));
        // The placeholder goes in before the extraction, which then writes straight into the
        // vector's last element. An output without an address therefore still takes up its place
        // in the list.
        result.output_destinations.emplace_back(CNoDestination());
        // With two outputs, the first paying an address and the second with a script that yields
        // none, output_destinations ends as {address, CNoDestination} and
        // output_destination_ownership as {IsMine(address), ISMINE_NO}.
        if (ExtractDestination(txout.scriptPubKey, result.output_destinations.back())) {
            result.output_destination_ownership.push_back(wallet.IsMine(result.output_destinations.back()));
        } else {
            // A failed extraction may have written part of a destination.
            result.output_destinations.back() = CNoDestination();
            // There is no destination to ask about. This can differ from output_ownership at the
            // same index, which was asked of the output itself.
            result.output_destination_ownership.push_back(ISMINE_NO);
        }
    }
    // Credit and debit use the same ownership filter, so the difference between them is a
    // meaningful net amount.
    result.credit = wtx.GetCredit(ISMINE_ALL);
    result.debit = wtx.GetDebit(ISMINE_ALL);
    result.change = wtx.GetChange();
    result.time = wtx.GetTxTime();
    result.value_map = wtx.mapValue;
    result.is_coinbase = IsNullCoinbase(*wtx.tx);
    return result;
}

// Copies the parts of a transaction's state that can change as the chain moves on. Unlike
// MakeWalletTx, it does not take the lock but demands it of the caller, so the fields describe the
// same moment as whatever else the caller reads under that lock.
WalletTxStatus MakeWalletTxStatus(const CWallet& wallet, const CWalletTx& wtx)
{
    AssertLockHeld(wallet.m_wallet_lock);
    WalletTxStatus result;
    // A height of zero or less, as for a transaction in no block, becomes the largest int, so it
    // compares as later than any real block: 120 stays 120, while 0 becomes 2147483647 with a
    // 32-bit int.
    result.block_height = wtx.m_confirm.block_height > 0 ? wtx.m_confirm.block_height : std::numeric_limits<int>::max();
    result.blocks_to_maturity = wtx.GetBlocksToMaturity();
    result.depth_in_main_chain = wtx.GetDepthInMainChain();
    result.time_received = wtx.time_received;
    result.lock_time = wtx.tx->nLockTime;
    result.is_final = wallet.chain().checkFinalTx(*wtx.tx);
    result.is_trusted = wtx.IsTrusted();
    result.is_abandoned = wtx.isAbandoned();
    result.is_replaced = wallet.IsReplaced(wtx);
    result.is_coinbase = IsNullCoinbase(*wtx.tx);
    // Only a positive depth counts: 3 gives true, while 0 and negative depths give false. The lock
    // is held across both depth calls, so this agrees with depth_in_main_chain above.
    result.is_in_main_chain = wtx.GetDepthInMainChain() > 0;
    return result;
}

// Describes output n of a wallet transaction. The depth is passed in because both callers,
// listCoins and getCoins, already have it. The caller must hold the wallet lock.
WalletTxOut MakeWalletTxOut(const CWallet& wallet, const CWalletTx& wtx, int n, int depth)
{
    AssertLockHeld(wallet.m_wallet_lock);
    WalletTxOut result;
    // The checked access throws std::out_of_range on a bad index, and a negative n turns into a
    // huge unsigned one and throws too. getCoins tests the index beforehand because it wants a
    // blank record instead of an exception.
    result.txout = wtx.tx->vout.at(n);
    result.time = wtx.GetTxTime();
    result.depth_in_main_chain = depth;
    result.is_spent = wallet.IsSpent(wtx.GetHash(), n);
    return result;
}

// Adapter around one shared CWallet. Methods that read wallet records directly take m_wallet_lock
// for the whole call and return copies; others forward to a wallet function without locking here.
// The two methods whose names start with "try" give up at once when the lock is busy, so a caller
// such as a GUI thread is not held up by it.
class WalletImpl : public interfaces::Wallet
{
public:
    explicit WalletImpl(const std::shared_ptr<CWallet>& wallet) : m_wallet(wallet) {}

    // Wallet client block.
    std::string getWalletName() override { return m_wallet->GetName(); }
    // A borrowed pointer: the caller must not delete it, and may count on it only while this
    // object or another owner keeps the wallet alive.
    CWallet* wallet() override { return m_wallet.get(); }

    // The error text stays local, so the caller learns only whether encryption succeeded.
    bool encryptWallet(const SecureString& wallet_passphrase) override
    {
        bilingual_str error;
        return m_wallet->EncryptWallet(wallet_passphrase, error);
    }
    bool isCrypted() override { return m_wallet->IsCrypted(); }
    bool lock() override { return m_wallet->Lock(); }
    bool unlock(const SecureString& wallet_passphrase) override
    {
        if (!m_wallet->Unlock(wallet_passphrase, false)) return false;
        // Reached only after a successful unlock; a wrong passphrase returns above without a
        // rescan. The caller gets its answer once this call has returned.
        m_wallet->RescanForPQLookAhead();
        return true;
    }
    bool isLocked() override { return m_wallet->IsLocked(); }
    bool changeWalletPassphrase(const SecureString& old_wallet_passphrase,
                                const SecureString& new_wallet_passphrase) override
    {
        return m_wallet->ChangeWalletPassphrase(old_wallet_passphrase, new_wallet_passphrase);
    }
    // Sets the flag without taking the wallet lock and returns at once; it does not wait for a
    // running rescan to end.
    void abortRescan() override { m_wallet->m_abort_rescan = true; }
    bool backupWallet(const std::string& filename) override { return m_wallet->BackupWallet(filename); }
    bool getNewDestination(OutputType type, std::string label, CTxDestination& dest) override
    {
        LOCK(m_wallet->m_wallet_lock);
        std::string error;
        return m_wallet->GetNewDestination(type, label, dest, error);
    }
    // The key is looked up through the provider that can solve the given script, not in the wallet
    // at large. No provider gives false, as does a provider without the key.
    bool getPubKey(const CScript& script, const CKeyID& address, CPubKey& pub_key) override
    {
        std::unique_ptr<SigningProvider> provider = m_wallet->GetSolvingProvider(script);
        return provider && provider->GetPubKey(address, pub_key);
    }
    SigningResult signMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) override
    {
        return m_wallet->SignMessage(message, pkhash, str_sig);
    }
    bool isSpendable(const CTxDestination& dest) override
    {
        LOCK(m_wallet->m_wallet_lock);
        // IsMine returns a set of flags, so the spendable bit is masked out rather than compared
        // for equality. An address that is only watched gives false.
        return (m_wallet->IsMine(dest) & ISMINE_SPENDABLE) != 0;
    }
    bool haveWatchOnly() override
    {
        // Only the legacy key manager is asked. A wallet without one gets a null pointer here and
        // reports false.
        const LegacyScriptPubKeyMan* legacy = m_wallet->GetLegacyScriptPubKeyMan();
        return legacy && legacy->HaveWatchOnly();
    }
    bool setAddressBook(const CTxDestination& dest, const std::string& name, const std::string& purpose) override
    {
        return m_wallet->SetAddressBook(dest, name, purpose);
    }
    bool delAddressBook(const CTxDestination& dest) override { return m_wallet->DelAddressBook(dest); }
    // Looks up an address book entry. Change entries count as absent, as in getAddresses. Each out
    // pointer may be null when the caller does not want that value, and on false none of them is
    // written.
    bool getAddress(const CTxDestination& dest, std::string* name, isminetype* is_mine, std::string* purpose) override
    {
        LOCK(m_wallet->m_wallet_lock);
        const auto it = m_wallet->m_address_book.find(dest);
        if (it == m_wallet->m_address_book.end() || it->second.is_change) return false;
        if (name) *name = it->second.label;
        if (is_mine) *is_mine = m_wallet->IsMine(dest);
        if (purpose) *purpose = it->second.purpose;
        return true;
    }
    std::vector<WalletAddress> getAddresses() override
    {
        LOCK(m_wallet->m_wallet_lock);
        std::vector<WalletAddress> result;
        for (const auto& [dest, entry] : m_wallet->m_address_book) {
            if (entry.is_change) continue;
            result.emplace_back(dest, m_wallet->IsMine(dest), entry.label, entry.purpose);
        }
        return result;
    }
    std::vector<std::string> getAddressReceiveRequests() override
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->GetAddressReceiveRequests();
    }
    bool setAddressReceiveRequest(const CTxDestination& dest, const std::string& id, const std::string& value) override
    {
        LOCK(m_wallet->m_wallet_lock);
        // The lock is taken before the batch is opened, so the database write and the wallet's own
        // records change under one hold of the lock.
        WalletBatch batch{m_wallet->GetDatabase()};
        return m_wallet->SetAddressReceiveRequest(batch, dest, id, value);
    }
    bool displayAddress(const CTxDestination& dest) override
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->DisplayAddress(dest);
    }
    void lockCoin(const COutPoint& output) override
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->LockCoin(output);
    }
    void unlockCoin(const COutPoint& output) override
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->UnlockCoin(output);
    }
    bool isLockedCoin(const COutPoint& output) override
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->IsLockedCoin(output.hash, output.n);
    }
    void listLockedCoins(std::vector<COutPoint>& outputs) override
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->ListLockedCoins(outputs);
    }
    // Builds a transaction without committing it; commitTransaction or commitAndBroadcast does
    // that later. On failure the result is null and fail_reason is there for the explanation. The
    // details in fee_calc are dropped.
    CTransactionRef createTransaction(const std::vector<CRecipient>& recipients, const CCoinControl& coin_control,
                                      bool sign, int& change_pos, CAmount& fee, bilingual_str& fail_reason) override
    {
        // The lock needs a name here because its address is passed on to CreateTransaction; LOCK
        // would give no object to point to.
        WAIT_LOCK(m_wallet->m_wallet_lock, lock);
        FeeCalculation fee_calc;
        CTransactionRef tx;
        if (!CreateTransaction(*m_wallet, recipients, tx, fee, change_pos, fail_reason, coin_control, fee_calc, sign,
                               &lock)) {
            return {};
        }
        return tx;
    }
    // Commits without asking SpentElsewhere and passes no error string, so the caller gets no
    // result. commitAndBroadcast is the variant that reports one.
    void commitTransaction(CTransactionRef tx, WalletValueMap value_map, WalletOrderForm order_form) override
    {
        WAIT_LOCK(m_wallet->m_wallet_lock, lock);
        m_wallet->CommitTransaction(std::move(tx), std::move(value_map), std::move(order_form), nullptr, &lock);
    }
    CommitResult commitAndBroadcast(CTransactionRef tx, WalletValueMap value_map, WalletOrderForm order_form,
                                    std::string& error) override
    {
        // Held from before the check until CommitTransaction is entered, so no other payment from
        // this wallet can take the same coins in between.
        WAIT_LOCK(m_wallet->m_wallet_lock, lock);
        // Made before the user confirmed it: another payment may have spent its coins since.
        error = SpentElsewhere(*m_wallet, *tx);
        // An empty string means no conflict was found. Otherwise nothing is committed, and the
        // caller gets REFUSED with the reason in error. The check has to come before the commit
        // below, which moves tx away.
        if (!error.empty()) {
            m_wallet->WalletLogPrintf("CommitTransaction(): Transaction not sent: %s\n", error);
            return CommitResult::REFUSED;
        }
        return m_wallet->CommitTransaction(std::move(tx), std::move(value_map), std::move(order_form), &error, &lock);
    }
    bool transactionCanBeAbandoned(const uint256& txid) override { return m_wallet->TransactionCanBeAbandoned(txid); }
    bool abandonTransaction(const uint256& txid) override
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->AbandonTransaction(txid) == wallet::AbandonResult::ABANDONED;
    }
    bool transactionCanBeBumped(const uint256& txid) override
    {
        return feebumper::TransactionCanBeBumped(*m_wallet, txid);
    }
    // First of three steps: this fills mtx, signBumpTransaction signs that same object, and
    // commitBumpTransaction takes it over by move. Each step reports success as a bool, so a
    // caller should go on only after true.
    bool createBumpTransaction(const uint256& txid, const CCoinControl& coin_control,
                               std::vector<bilingual_str>& errors, CAmount& old_fee, CAmount& new_fee,
                               CMutableTransaction& mtx) override
    {
        return feebumper::CreateRateBumpTransaction(*m_wallet, txid, coin_control, errors, old_fee, new_fee, mtx) ==
               feebumper::Result::OK;
    }
    bool signBumpTransaction(CMutableTransaction& mtx) override { return feebumper::SignTransaction(*m_wallet, mtx); }
    bool commitBumpTransaction(const uint256& txid, CMutableTransaction&& mtx, std::vector<bilingual_str>& errors,
                               uint256& bumped_txid) override
    {
        return feebumper::CommitTransaction(*m_wallet, txid, std::move(mtx), errors, bumped_txid) ==
               feebumper::Result::OK;
    }
    // Returns null for an unknown txid. The result is a shared reference to the transaction, so it
    // remains valid after the lock is released.
    CTransactionRef getTx(const uint256& txid) override
    {
        LOCK(m_wallet->m_wallet_lock);
        const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
        return wtx ? wtx->tx : nullptr;
    }
    interfaces::WalletTx getWalletTx(const uint256& txid) override
    {
        LOCK(m_wallet->m_wallet_lock);
        const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
        // An unknown txid gives a default record, recognisable by its null tx.
        return wtx ? MakeWalletTx(*m_wallet, *wtx) : interfaces::WalletTx{};
    }
    std::vector<interfaces::WalletTx> getWalletTxs() override
    {
        // One hold of the lock covers the whole copy, so the list is consistent, but other users
        // of the wallet wait for as long as a large history takes.
        LOCK(m_wallet->m_wallet_lock);
        std::vector<interfaces::WalletTx> result;
        result.reserve(m_wallet->mapWallet.size());
        for (const auto& [txid, wtx] : m_wallet->mapWallet) result.push_back(MakeWalletTx(*m_wallet, wtx));
        return result;
    }
    // False means either that the lock was busy or that the transaction is unknown; the caller
    // cannot tell which, and the out parameters are untouched in both cases.
    bool tryGetTxStatus(const uint256& txid, WalletTxStatus& tx_status, int& num_blocks, int64_t& block_time) override
    {
        TRY_LOCK(m_wallet->m_wallet_lock, locked_wallet);
        if (!locked_wallet) return false;
        const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
        if (!wtx) return false;
        num_blocks = m_wallet->GetLastBlockHeight();
        block_time = -1;
        // The lookup of the last processed block is expected to succeed and to replace the -1. If
        // it fails, CHECK_NONFATAL throws instead of letting the method return false, and
        // tx_status has not been filled yet.
        CHECK_NONFATAL(m_wallet->chain().findBlock(m_wallet->GetLastBlockHash(), FoundBlock().time(block_time)));
        tx_status = MakeWalletTxStatus(*m_wallet, *wtx);
        return true;
    }
    // The waiting counterpart of tryGetTxStatus, returning the transaction along with its status.
    // All values are read under one hold of the lock, so they fit together. For an unknown txid
    // the record is empty and the out parameters keep what the caller put in them.
    interfaces::WalletTx getWalletTxDetails(const uint256& txid, WalletTxStatus& tx_status,
                                            WalletOrderForm& order_form, bool& in_mempool, int& num_blocks) override
    {
        LOCK(m_wallet->m_wallet_lock);
        const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
        if (!wtx) return {};
        num_blocks = m_wallet->GetLastBlockHeight();
        in_mempool = wtx->InMempool();
        order_form = wtx->vOrderForm;
        tx_status = MakeWalletTxStatus(*m_wallet, *wtx);
        return MakeWalletTx(*m_wallet, *wtx);
    }
    TransactionError fillPSBT(int sighash_type, bool sign, bool zlp32derivs, size_t* n_signed,
                              PartiallySignedTransaction& psbtx, bool& complete) override
    {
        // The wallet takes these arguments in another order than the interface does. Several are
        // bools, so a mix-up between sign, zlp32derivs and complete could compile unnoticed.
        return m_wallet->FillPSBT(psbtx, complete, sighash_type, sign, zlp32derivs, n_signed);
    }
    WalletBalances getBalances() override
    {
        // All figures come from one summary, so they belong to the same moment. The arguments
        // match those in getBalance(), which keeps the two trusted balances comparable.
        const BalanceSummary summary = m_wallet->GetBalance(0, true);
        WalletBalances result;
        result.balance = summary.m_mine_trusted;
        result.unconfirmed_balance = summary.m_mine_untrusted_pending;
        result.immature_balance = summary.m_mine_immature;
        result.have_watch_only = haveWatchOnly();
        // Without watch-only support the three watch-only fields keep their defaults.
        if (result.have_watch_only) {
            result.watch_only_balance = summary.m_watchonly_trusted;
            result.unconfirmed_watch_only_balance = summary.m_watchonly_untrusted_pending;
            result.immature_watch_only_balance = summary.m_watchonly_immature;
        }
        return result;
    }
    // Fills both outputs or, when the lock is busy, neither.
    bool tryGetBalances(WalletBalances& balances, uint256& block_hash) override
    {
        TRY_LOCK(m_wallet->m_wallet_lock, locked_wallet);
        if (!locked_wallet) return false;
        block_hash = m_wallet->GetLastBlockHash();
        // getBalances runs while the lock is still held, so the balances belong to the block whose
        // hash was just stored. A caller can compare that hash with the last one it saw to decide
        // whether to refresh.
        balances = getBalances();
        return true;
    }
    CAmount getBalance() override { return m_wallet->GetBalance(0, true).m_mine_trusted; }
    CAmount getAvailableBalance(const CCoinControl& coin_control) override
    {
        return m_wallet->GetAvailableBalance(&coin_control);
    }
    isminetype txinIsMine(const CTxIn& txin) override
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->IsMine(txin);
    }
    isminetype txoutIsMine(const CTxOut& txout) override
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->IsMine(txout);
    }
    bool txoutIsChange(const CTxOut& txout) override
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->IsChange(txout);
    }
    CAmount getDebit(const CTxIn& txin, unsigned int filter) override
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->GetDebit(txin, filter);
    }
    CAmount getCredit(const CTxOut& txout, unsigned int filter) override
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->GetCredit(txout, filter);
    }
    interfaces::WalletCoinsList listCoins() override
    {
        LOCK(m_wallet->m_wallet_lock);
        interfaces::WalletCoinsList result;
        for (const auto& [dest, coins] : m_wallet->ListCoins()) {
            // A reference into the result: the entry for this destination is created on first use,
            // and the coins are appended to it in place.
            auto& list = result[dest];
            for (const COutput& coin : coins) {
                list.emplace_back(COutPoint(coin.m_wallet_tx->GetHash(), coin.m_index),
                                  MakeWalletTxOut(*m_wallet, *coin.m_wallet_tx, coin.m_index, coin.m_depth));
            }
        }
        return result;
    }
    // Returns one record per requested outpoint, in the same order, so that result[i] answers
    // outputs[i]. If the second of three is unknown, the result still has three records and the
    // middle one is a default record.
    std::vector<WalletTxOut> getCoins(const std::vector<COutPoint>& outputs) override
    {
        LOCK(m_wallet->m_wallet_lock);
        std::vector<WalletTxOut> result;
        result.reserve(outputs.size());
        for (const COutPoint& output : outputs) {
            // Added before any test, so that skipping an output leaves its blank record in place
            // instead of shifting the later ones.
            result.emplace_back();
            const CWalletTx* wtx = m_wallet->GetWalletTx(output.hash);
            // An index past the outputs is an unknown output.
            if (!wtx || output.n >= wtx->tx->vout.size()) continue;
            const int depth = wtx->GetDepthInMainChain();
            // A depth of 0, not yet in a block, is still reported; with a negative depth the
            // output is left as the blank record.
            if (depth >= 0) result.back() = MakeWalletTxOut(*m_wallet, *wtx, output.n, depth);
        }
        return result;
    }
    CAmount getRequiredFee(unsigned int tx_bytes) override { return GetRequiredFee(*m_wallet, tx_bytes); }
    CAmount getMinimumFee(unsigned int tx_bytes, const CCoinControl& coin_control, int* returned_target,
                          FeeReason* reason) override
    {
        FeeCalculation fee_calc;
        const CAmount fee = GetMinimumFee(*m_wallet, tx_bytes, coin_control, &fee_calc);
        // Both extra results are optional, and come from the same calculation as the fee.
        if (returned_target) *returned_target = fee_calc.usedTarget;
        if (reason) *reason = fee_calc.reason;
        return fee;
    }
    unsigned int getConfirmTarget() override { return m_wallet->m_confirm_target; }
    bool hdEnabled() override { return m_wallet->IsHDEnabled(); }
    bool canGetAddresses() override { return m_wallet->CanGetAddresses(false); }
    bool privateKeysDisabled() override { return m_wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS); }
    bool hasExternalSigner() override { return m_wallet->IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER); }
    OutputType getDefaultAddressType() override { return m_wallet->m_default_address_type; }
    OutputType getChangeType(const std::vector<CRecipient>& recipients, const CCoinControl& coin_control) override
    {
        LOCK(m_wallet->m_wallet_lock);
        // A change type set in coin control takes precedence over the wallet's default. Either one
        // is only an input: TransactionChangeType returns the type to use, with the recipients in
        // view.
        return m_wallet->TransactionChangeType(
            coin_control.m_change_type ? coin_control.m_change_type : m_wallet->m_default_change_type, recipients);
    }
    bool isPostQuantumActive() override { return m_wallet->chain().isDeploymentActive(Consensus::DEPLOYMENT_PQR); }
    CAmount getDefaultMaxTxFee() override { return m_wallet->m_default_max_tx_fee; }
    // The last processed block is written only if RemoveWallet reports success. The wallet object
    // still exists at that point because m_wallet holds a reference of its own.
    void remove() override
    {
        // Off the notifications: a later load resumes where this one stopped.
        if (RemoveWallet(m_wallet, false)) m_wallet->WriteLastBlockProcessed();
    }
    bool isLegacy() override { return m_wallet->IsLegacy(); }

    // As with the other handle methods below, the signal connection is wrapped in the returned
    // Handler, so the caller must keep that object for as long as it wants the callbacks.
    std::unique_ptr<Handler> handleUnload(UnloadFn fn) override
    {
        return MakeHandler(m_wallet->NotifyUnload.connect(fn));
    }
    std::unique_ptr<Handler> handleShowProgress(ShowProgressFn fn) override
    {
        return MakeHandler(m_wallet->ShowProgress.connect(fn));
    }
    std::unique_ptr<Handler> handleStatusChanged(StatusChangedFn fn) override
    {
        // The signal passes the wallet but the callback takes no argument, so a lambda drops it.
        // It captures fn by copy because it outlives this call.
        return MakeHandler(m_wallet->NotifyStatusChanged.connect([fn](CWallet*) { fn(); }));
    }
    std::unique_ptr<Handler> handleAddressBookChanged(AddressBookChangedFn fn) override
    {
        return MakeHandler(m_wallet->NotifyAddressBookChanged.connect(fn));
    }
    std::unique_ptr<Handler> handleTransactionChanged(TransactionChangedFn fn) override
    {
        return MakeHandler(m_wallet->NotifyTransactionChanged.connect(fn));
    }
    std::unique_ptr<Handler> handleWatchOnlyChanged(WatchOnlyChangedFn fn) override
    {
        return MakeHandler(m_wallet->NotifyWatchonlyChanged.connect(fn));
    }
    std::unique_ptr<Handler> handleCanGetAddressesChanged(CanGetAddressesChangedFn fn) override
    {
        return MakeHandler(m_wallet->NotifyCanGetAddressesChanged.connect(fn));
    }

private:
    // Shared ownership keeps the wallet alive while this object exists. The pointer is never null,
    // since MakeWallet checks it first, so the methods use it without a test; const means that it
    // cannot be redirected to another wallet.
    const std::shared_ptr<CWallet> m_wallet;
};

} // namespace
} // namespace wallet

namespace interfaces {

// A null wallet gives a null interface, so the result of creating or loading a wallet can be
// passed straight in, and a failure reaches the caller as null.
std::unique_ptr<Wallet> MakeWallet(const std::shared_ptr<wallet::CWallet>& wallet)
{
    return wallet ? std::make_unique<wallet::WalletImpl>(wallet) : nullptr;
}

} // namespace interfaces
