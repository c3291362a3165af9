// The address book: labels, purposes, destination data (avoid-reuse marks and
// receive requests). Entries change only after their records were written, so a
// failed write leaves memory, listeners and the file as they were.

#include <wallet/wallet.h>

#include <key_io.h>
#include <rpc/check.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/walletdb/txn.h>

#include <optional>
#include <stdexcept>

namespace wallet {

namespace {

// Runs writes in one transaction of their own; when one is open already (the
// caller's), the writes belong to it and its owner decides their fate.
template <typename Fn>
bool WriteAtomically(WalletBatch& batch, Fn&& writes)
{
    // A false return from TxnBegin is taken to mean that a transaction is open already. The result
    // then says only whether the writes were accepted, not that they are committed.
    if (!batch.TxnBegin()) return writes();
    // The commit is tried only when all writes succeeded, and a failure of either one reaches the
    // abort. A purpose written just before its name failed is thus dropped with it.
    if (!writes() || !batch.TxnCommit()) {
        batch.TxnAbort();
        return false;
    }
    return true;
}

// Both are keys in an entry's destdata. The first is a whole key, the second gets a request id
// appended, so id "7" is kept under "rr7".
const std::string USED_KEY{"used"};
const std::string REQUEST_PREFIX{"rr"};

} // namespace

bool CWallet::SetAddressBook(const CTxDestination& dest, const std::string& label, const std::string& purpose)
{
    // The book and the database's open transaction are shared with the chain
    // notifications, which write under this lock too.
    LOCK(m_wallet_lock);
    // Declared after the lock, so it is destroyed before the lock is released.
    WalletBatch batch(GetDatabase());
    return SetAddressBookWithDB(batch, dest, label, purpose);
}

bool CWallet::SetAddressBookWithDB(WalletBatch& batch, const CTxDestination& dest, const std::string& label,
                                   const std::string& purpose)
{
    const std::string address = EncodeDestination(dest);
    const bool written = WriteAtomically(batch, [&] {
        // An empty purpose means "keep what is there": neither the record nor the entry is
        // touched. The label is written even when empty.
        if (!purpose.empty() && !batch.WritePurpose(address, purpose)) return false;
        return batch.WriteName(address, label);
    });
    if (!written) return false;

    bool is_mine;
    ChangeType status;
    {
        LOCK(m_wallet_lock);
        m_wallet_lock.NoteViewChange();
        const auto it = m_address_book.find(dest);
        // An entry still marked as change is reported as new, since default lookups and label
        // searches skip it.
        status = (it != m_address_book.end() && !it->second.is_change) ? CT_UPDATED : CT_NEW;
        // An entry the file does not keep goes back as it was.
        std::optional<CAddressBookData> previous;
        // Copied before operator[] below creates or alters the entry, or the old state would be
        // lost.
        if (it != m_address_book.end()) previous = it->second;
        // The handler may run after this call has returned, so it holds its own copies.
        // Relabelling "a" to "b" and rolling back restores "a" and reports CT_UPDATED; a first
        // label is erased again and reported as CT_DELETED. The change counter goes up both times,
        // never back, so a reader comparing it notices the rollback too.
        OnRollback(GetDatabase(), [this, dest, previous] {
            if (previous) {
                m_address_book[dest] = *previous;
            } else {
                m_address_book.erase(dest);
            }
            ++m_address_book_changes;
            NotifyAddressBookChanged(dest, previous ? previous->label : "", IsMine(dest) != ISMINE_NO,
                                     previous ? previous->purpose : "", previous ? CT_UPDATED : CT_DELETED);
        });
        CAddressBookData& entry = m_address_book[dest];
        entry.SetLabel(label);
        if (!purpose.empty()) entry.purpose = purpose;
        ++m_address_book_changes;
        is_mine = IsMine(dest) != ISMINE_NO;
    }
    NotifyAddressBookChanged(dest, label, is_mine, purpose, status);
    return true;
}

bool CWallet::DelAddressBook(const CTxDestination& dest)
{
    const std::string address = EncodeDestination(dest);
    bool is_mine;
    {
        LOCK(m_wallet_lock);
        // Made and closed under the lock, as another thread's commits run under it.
        WalletBatch batch(GetDatabase());
        if (IsMine(dest) != ISMINE_NO) {
            WalletLogPrintf("%s called with IsMine address, NOT SUPPORTED. Please report this bug! %s\n",
                            "DelAddressBook", BugReportAddress());
            return false;
        }
        // Destination data has one record per key, so each has to be erased by name.
        std::vector<std::string> keys;
        if (const auto it = m_address_book.find(dest); it != m_address_book.end()) {
            for (const auto& [key, value] : it->second.destdata) keys.push_back(key);
        }
        const bool erased = WriteAtomically(batch, [&] {
            for (const std::string& key : keys) {
                if (!batch.EraseDestData(address, key)) return false;
            }
            (void)batch.ErasePurpose(address);
            // The purpose's result is ignored, as SetAddressBookWithDB can store an entry without
            // one; the name's erase decides the outcome.
            return batch.EraseName(address);
        });
        if (!erased) return false;
        m_wallet_lock.NoteViewChange();
        m_address_book.erase(dest);
        ++m_address_book_changes;
        is_mine = IsMine(dest) != ISMINE_NO;
    }
    NotifyAddressBookChanged(dest, "", is_mine, "", CT_DELETED);
    return true;
}

// The pointer leads into the book itself, so it must not be used after the entry is erased.
const CAddressBookData* CWallet::FindAddressBookEntry(const CTxDestination& dest, bool allow_change) const
{
    const auto it = m_address_book.find(dest);
    if (it == m_address_book.end() || (!allow_change && it->second.is_change)) return nullptr;
    return &it->second;
}

std::set<CTxDestination> CWallet::GetLabelAddresses(const std::string& label) const
{
    LOCK(m_wallet_lock);
    std::set<CTxDestination> result;
    for (const auto& [dest, entry] : m_address_book) {
        if (!entry.is_change && entry.label == label) result.insert(dest);
    }
    return result;
}

bool CWallet::IsAddressUsed(const CTxDestination& dest) const
{
    const auto it = m_address_book.find(dest);
    // The key's presence is the mark; its value is not looked at.
    return it != m_address_book.end() && it->second.destdata.count(USED_KEY) > 0;
}

void CWallet::MarkAddressUsed(const CTxDestination& dest, bool used)
{
    if (std::holds_alternative<CNoDestination>(dest)) return;
    if (used) {
        // An address without an entry gets one just to carry the mark. The change counter follows
        // the creation, not the mark.
        const auto [entry, created] = m_address_book.try_emplace(dest);
        if (created) ++m_address_book_changes;
        entry->second.destdata.insert(std::make_pair(USED_KEY, "1"));
    } else if (const auto it = m_address_book.find(dest); it != m_address_book.end()) {
        // Only the mark goes; the entry stays, even if marking created it.
        it->second.destdata.erase(USED_KEY);
    }
}

bool CWallet::WriteAddressUsed(WalletBatch& batch, const CTxDestination& dest, bool used)
{
    // There is no address to store a record under.
    if (std::holds_alternative<CNoDestination>(dest)) return false;
    const std::string address = EncodeDestination(dest);
    return used ? batch.WriteDestData(address, USED_KEY, "1") : batch.EraseDestData(address, USED_KEY);
}

bool CWallet::SetAddressUsed(WalletBatch& batch, const CTxDestination& dest, bool used)
{
    MarkAddressUsed(dest, used);
    return WriteAddressUsed(batch, dest, used);
}

bool CWallet::IsSpentKey(const uint256& txid, unsigned int n) const
{
    const CWalletTx* wtx = GetWalletTx(txid);
    if (!wtx) return false;
    // An unknown txid is answered with false above, but an index past the outputs is a caller's
    // error and throws.
    CHECK_NONFATAL(n < wtx->tx->vout.size());
    const CScript& script = wtx->tx->vout[n].scriptPubKey;
    CTxDestination dest;
    if (!ExtractDestination(script, dest)) return false;
    if (IsAddressUsed(dest)) return true;
    if (!IsLegacy()) return false;
    const LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan();
    if (!legacy) return false;
    // One legacy key can be paid through several address forms, and a mark on one form counts for
    // the others. If the key's PKHash address is marked and this coin pays its witness form, the
    // direct lookup above misses and the last check here finds it.
    for (const CKeyID& key_id : GetAffectedKeys(script, *legacy)) {
        const WitnessV0KeyHash witness(key_id);
        if (IsAddressUsed(witness)) return true;
        if (IsAddressUsed(ScriptHash(GetScriptForDestination(witness)))) return true;
        if (IsAddressUsed(PKHash(key_id))) return true;
    }
    return false;
}

void CWallet::SetSpentKeyState(WalletBatch& batch, const uint256& txid, unsigned int n, bool used,
                               std::set<CTxDestination>& tx_destinations)
{
    const CWalletTx* wtx = GetWalletTx(txid);
    if (!wtx) return;
    CTxDestination dest;
    if (!ExtractDestination(wtx->tx->vout[n].scriptPubKey, dest)) return;
    // Outputs already in the wanted state are skipped, so the set gains only addresses newly
    // marked used, and none when unmarking.
    if (IsMine(dest) == ISMINE_NO || IsAddressUsed(dest) == used) return;
    if (used) tx_destinations.insert(dest);
    SetAddressUsed(batch, dest, used);
}

void CWallet::MarkDestinationsDirty(const std::set<CTxDestination>& destinations)
{
    for (auto& [txid, wtx] : mapWallet) {
        // Nothing is cached, so there is nothing to reset.
        if (wtx.m_cache_empty) continue;
        for (const CTxOut& out : wtx.tx->vout) {
            CTxDestination dest;
            if (ExtractDestination(out.scriptPubKey, dest) && destinations.count(dest)) {
                wtx.MarkDirty();
                // MarkDirty covers the whole transaction, so one matching output is enough.
                break;
            }
        }
    }
}

bool CWallet::SetAddressReceiveRequest(WalletBatch& batch, const CTxDestination& dest, const std::string& id,
                                       const std::string& value)
{
    const std::string key = REQUEST_PREFIX + id;
    // Throws if the address has no entry, so one must exist before a request is stored.
    CAddressBookData& entry = m_address_book.at(dest);
    const std::string address = EncodeDestination(dest);
    // An empty value means delete, so an empty request cannot be stored. In both branches the
    // record goes first, and a failed write leaves the entry unchanged.
    if (value.empty()) {
        if (!batch.EraseDestData(address, key)) return false;
        entry.destdata.erase(key);
        return true;
    }
    if (!batch.WriteDestData(address, key, value)) return false;
    entry.destdata[key] = value;
    return true;
}

std::vector<std::string> CWallet::GetAddressReceiveRequests() const
{
    std::vector<std::string> values;
    for (const auto& [dest, entry] : m_address_book) {
        for (const auto& [key, value] : entry.destdata) {
            // Picks "rr7" but not "used". A key shorter than the prefix simply compares unequal.
            if (key.compare(0, REQUEST_PREFIX.size(), REQUEST_PREFIX) == 0) values.push_back(value);
        }
    }
    return values;
}

} // namespace wallet
