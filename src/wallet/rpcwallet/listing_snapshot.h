#ifndef ZELNO_WALLET_RPCWALLET_LISTING_SNAPSHOT_H
#define ZELNO_WALLET_RPCWALLET_LISTING_SNAPSHOT_H

// The last history listing a reader made of a wallet: a view kept for readers
// without the wallet lock (wallet/wallet/kept_view.h), in
// CWallet::m_kept_listing, so that the same listing asked again, also while
// another thread holds the wallet lock or waits for it (a payment picking coins,
// reserving change, recording), is answered at once as the wallet stood before
// that hold. The one thing it shows that the wallet lock does not guard, whether
// an unconfirmed transaction may be replaced, is asked of the mempool again each
// time.
//
// Kept entries. A listing keeps, for each record it took whole, the entries
// that record gave it, so that the next listing of the same request (at the
// next release of a change) gives them again instead of making them.
// Invariant: the answer of a listing made with kept entries (ListingAnswer)
// equals that of MakeListing made fresh now, entry for entry, byte for byte as
// JSON. An entry of a record shows the record (its confirmation, depth, value
// map, times and, while unconfirmed, its trust), its debit (its parents in the
// wallet and their ownership), its conflicts (the spend index), the ownership
// of its outputs (the key managers) and the labels of their destinations (the
// address book), and the request; its block's time never changes. Kept entries
// are given again only when all of these are as they were: the record's are
// compared with it (its trust asked again), the debits and conflicts asked
// again, the address book's by its change count
// (CWallet::m_address_book_changes), the key managers' by theirs
// (ScriptFactsCache::Generation) unless every change since named its script
// (ScriptFactsCache::ChangedSince: a top-up, as at each payment's change
// address), when only the records paying one of those scripts are made again,
// and the request's text. Two things an entry shows are written when answered,
// not kept: a confirmed record's confirmations (a block changes every one; of a
// coinbase the depth also names the category, so its entries are made again),
// and an unconfirmed one's replaceability (the mempool's, not guarded by the
// wallet lock). Whether a record gives entries at all depends on its debit,
// ownership and labels, and on whether it is conflicted, so a record that gave
// none is passed again while those are as they were.
//
// A listing holds its records' entries as they were made, and ListingAnswer
// writes the answer from them, off the wallet lock: kept entries are not copied
// under it. Each entry is also kept written as JSON text, made once with the
// entry, so that a reply written by the server (WriteListingAnswer) joins
// texts instead of copying and writing a thousand values at every answer. Its
// text equals ListingAnswer's value written, byte for byte.

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <uint256.h>
#include <util/hasher.h>
#include <wallet/transaction.h>
#include <wallet/types.h>

#include <univalue.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace wallet {

class CWallet;

/** What listtransactions was asked, as it bears on the answer. */
struct ListingRequest {
    int count{10};
    int skip{0};
    isminetype filter{ISMINE_SPENDABLE};
    std::optional<std::string> label;
    /** Spelt out, label last so that no other argument can run into it. */
    std::string Text() const;
};

/** An entry written compactly, with where the values written when answered
 *  stand in it (npos where the entry has no such member). */
struct WrittenEntry {
    std::string text;
    /** [begin, end) of the value of "confirmations" and of "zlp125-replaceable". */
    size_t confirmations_begin{std::string::npos}, confirmations_end{std::string::npos};
    size_t replaceable_begin{std::string::npos}, replaceable_end{std::string::npos};

    explicit WrittenEntry(const UniValue& entry);
    /** Appends entry.write() after entry.pushKV("confirmations", value) when
     *  confirmations is given, then entry.pushKV("zlp125-replaceable", value)
     *  when replaceable is, each value given written. */
    void AppendTo(std::string& out, const std::string* confirmations, const std::string* replaceable) const;
};

/** The entries a record gave a listing, with what they showed of it (only the
 *  debit and whether it was conflicted when it gave none). */
struct RecordEntries {
    CWalletTx::Confirmation confirm;
    int depth{0};
    /** Shown while unconfirmed (depth at most 0). */
    bool trusted{false};
    mapValue_t map_value;
    int64_t tx_time{0};
    uint32_t time_received{0};
    CAmount debit{0};
    CAmount watch_debit{0};
    std::set<uint256> conflicts;
    /** Every entry the record gives the request, in the order it gives them
     *  (of a record not taken whole, those in the listing's window). */
    std::vector<UniValue> entries;
    /** entries, written. */
    std::vector<WrittenEntry> written;
};

struct ListingSnapshot {
    /** What was asked. */
    ListingRequest asked;
    /** asked.Text(). */
    std::string request;
    /** The entries listed, newest first: of each record, entries [first, end)
     *  of record->entries, the record at depth now. */
    struct Piece {
        std::shared_ptr<const RecordEntries> record;
        size_t first{0};
        size_t end{0};
        int depth{0};
        /** Of an unconfirmed record: its transaction, whose replaceability
         *  the answer asks of the mempool. */
        CTransactionRef unconfirmed;
    };
    std::vector<Piece> pieces;
    /** The count of entries listed. */
    size_t size{0};
    /** The key managers' and the address book's change counts when made. */
    uint64_t facts_generation{0};
    uint64_t book_changes{0};
    /** The kept entries of the records it took whole, by txid. */
    std::unordered_map<uint256, std::shared_ptr<const RecordEntries>, SaltedTxidHasher> records;
};

/** The listing asked, newest entries last, as the wallet stands; wallet lock
 *  held. With before (a listing this wallet made), the entries before kept
 *  that still hold are given again (see above). */
ListingSnapshot MakeListing(const CWallet& wallet, const ListingRequest& asked,
                            const ListingSnapshot* before = nullptr);

/** The longest listing kept to be answered again while the wallet is busy. */
inline constexpr int64_t MAX_KEPT_LISTING = 1000;

/** The listing asked: the kept one when it holds and was asked the same, else,
 *  the wallet lock taken in turn (a ReadHold), the one a reader before made
 *  meanwhile, else made, and kept when it has at most MAX_KEPT_LISTING entries
 *  (a long listing would pay for its copy each time). While clients keep asking,
 *  each release of a change makes the kept listing again just before it. The
 *  caller does not hold the wallet lock. */
std::shared_ptr<const ListingSnapshot> CurrentListing(const CWallet& wallet, const ListingRequest& asked);

/** listing's answer, oldest entry first, its unconfirmed entries'
 *  replaceability asked of the mempool now. Any thread, without the wallet lock. */
UniValue ListingAnswer(const CWallet& wallet, const ListingSnapshot& listing);

/** ListingAnswer(wallet, listing).write(), from the entries' kept texts. */
std::string WriteListingAnswer(const CWallet& wallet, const ListingSnapshot& listing);

/** The wallet's release hook's part: the kept listing made again while asked. */
void RemakeListingAtRelease(const CWallet& wallet) noexcept;

} // namespace wallet

#endif // ZELNO_WALLET_RPCWALLET_LISTING_SNAPSHOT_H
