#include <wallet/rpcwallet/listing_snapshot.h>

#include <sync.h>
#include <wallet/rpcwallet/tx_json.h>
#include <wallet/wallet.h>

#include <script/standard.h>
#include <util/strprintf.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace wallet {

std::string ListingRequest::Text() const
{
    return strprintf("%d %d %d %s%s", count, skip, static_cast<int>(filter), label ? "label " : "*",
                     label.value_or(""));
}

WrittenEntry::WrittenEntry(const UniValue& entry)
{
    if (!entry.isObject()) {
        text = entry.write();
        return;
    }
    // As the library writes an object compactly, member by member.
    const std::vector<std::string>& keys = entry.getKeys();
    const std::vector<UniValue>& values = entry.getValues();
    text += '{';
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) text += ',';
        text += UniValue(keys[i]).write();
        text += ':';
        const size_t begin = text.size();
        text += values[i].write();
        // pushKV replaces the first member of its key.
        if (keys[i] == "confirmations" && confirmations_begin == std::string::npos) {
            confirmations_begin = begin;
            confirmations_end = text.size();
        } else if (keys[i] == "zlp125-replaceable" && replaceable_begin == std::string::npos) {
            replaceable_begin = begin;
            replaceable_end = text.size();
        }
    }
    text += '}';
}

void WrittenEntry::AppendTo(std::string& out, const std::string* confirmations, const std::string* replaceable) const
{
    if (text.empty() || text.front() != '{' || (!confirmations && !replaceable)) {
        out += text;
        return;
    }
    struct Member {
        const char* key;
        size_t begin, end;
        const std::string* value;
    };
    Member members[2] = {{"\"confirmations\":", confirmations_begin, confirmations_end, confirmations},
                         {"\"zlp125-replaceable\":", replaceable_begin, replaceable_end, replaceable}};
    // Members present are replaced in place, in the order they stand.
    const bool swapped = members[1].begin < members[0].begin;
    size_t at = 0;
    for (int k = 0; k < 2; ++k) {
        const Member& m = members[swapped ? 1 - k : k];
        if (!m.value || m.begin == std::string::npos) continue;
        out.append(text, at, m.begin - at);
        out += *m.value;
        at = m.end;
    }
    // Members missing are added last, confirmations first, as pushKV adds them.
    out.append(text, at, text.size() - 1 - at);
    bool any = text.size() > 2;
    for (const Member& m : members) {
        if (!m.value || m.begin != std::string::npos) continue;
        if (any) out += ',';
        out += m.key;
        out += *m.value;
        any = true;
    }
    out += '}';
}

namespace {

/** What a record's entries show of it and of the wallet beside it, given made
 *  from it now. */
RecordEntries Stamp(const CWalletTx& wtx, int depth, bool trusted, isminetype filter, std::vector<UniValue> entries)
{
    RecordEntries stamp;
    stamp.debit = wtx.GetDebit(filter);
    stamp.depth = depth;
    stamp.entries = std::move(entries);
    if (stamp.entries.empty()) return stamp;
    stamp.written.reserve(stamp.entries.size());
    for (const UniValue& entry : stamp.entries) stamp.written.emplace_back(entry);
    stamp.confirm = wtx.m_confirm;
    stamp.trusted = trusted;
    stamp.map_value = wtx.mapValue;
    stamp.tx_time = wtx.GetTxTime();
    stamp.time_received = wtx.time_received;
    stamp.watch_debit = wtx.GetDebit(ISMINE_WATCH_ONLY);
    stamp.conflicts = wtx.GetConflicts();
    return stamp;
}

/** Whether one of wtx's outputs pays a script in changed, as itself or as the
 *  script of its destination (what ownership of an entry's address is asked of). */
bool PaysChanged(const CWalletTx& wtx, const std::set<CScript>& changed)
{
    for (const CTxOut& txout : wtx.tx->vout) {
        if (changed.count(txout.scriptPubKey)) return true;
        CTxDestination dest;
        if (ExtractDestination(txout.scriptPubKey, dest) && changed.count(GetScriptForDestination(dest))) return true;
    }
    return false;
}

bool SameConfirmation(const CWalletTx::Confirmation& a, const CWalletTx::Confirmation& b)
{
    return a.status == b.status && a.block_height == b.block_height && a.hashBlock == b.hashBlock &&
           a.nIndex == b.nIndex;
}

/** Whether kept, made with the same request, key managers and address book,
 *  shows wtx as it stands at depth, trusted as given. */
bool StillHolds(const RecordEntries& kept, const CWalletTx& wtx, int depth, bool trusted, isminetype filter)
{
    if (kept.debit != wtx.GetDebit(filter)) return false;
    // No entries still, unless it is no longer conflicted (a conflicted record
    // gives no received entries): they depend on nothing more.
    if (kept.entries.empty()) return (kept.depth < 0) == (depth < 0);
    // A confirmed record's confirmations are written when answered.
    const bool depth_holds = kept.depth == depth || (kept.depth > 0 && depth > 0 && !wtx.IsCoinBase());
    return depth_holds && (depth > 0 || kept.trusted == trusted) && SameConfirmation(kept.confirm, wtx.m_confirm) &&
           kept.tx_time == wtx.GetTxTime() && kept.time_received == wtx.time_received &&
           kept.map_value == wtx.mapValue && kept.watch_debit == wtx.GetDebit(ISMINE_WATCH_ONLY) &&
           kept.conflicts == wtx.GetConflicts();
}

} // namespace

ListingSnapshot MakeListing(const CWallet& wallet, const ListingRequest& asked, const ListingSnapshot* before)
{
    AssertLockHeld(wallet.m_wallet_lock);
    ListingSnapshot snapshot;
    snapshot.asked = asked;
    snapshot.request = asked.Text();
    // Read before any entry is made: a change meanwhile leaves this listing's
    // entries to be made again by the next.
    snapshot.facts_generation = wallet.m_script_facts.Generation();
    snapshot.book_changes = wallet.m_address_book_changes;
    bool reuse = before && before->request == snapshot.request && before->book_changes == snapshot.book_changes;
    // The scripts whose ownership changed since before (a top-up's, at most
    // every payment): a record paying one is made again.
    std::set<CScript> changed;
    if (reuse && before->facts_generation != snapshot.facts_generation) {
        std::optional<std::set<CScript>> named = wallet.m_script_facts.ChangedSince(before->facts_generation);
        reuse = named.has_value();
        if (named) changed = std::move(*named);
    }

    // Only the entries asked for are made, newest first: those past skip, up to count.
    const size_t skip = static_cast<size_t>(asked.skip);
    const size_t wanted = skip + static_cast<size_t>(asked.count);
    size_t passed = 0;
    TrustPass trust_pass;
    if (before) snapshot.records.reserve(before->records.size());
    for (auto it = wallet.m_ordered_txs.rbegin(); it != wallet.m_ordered_txs.rend() && passed < wanted; ++it) {
        const CWalletTx& wtx = *it->second;
        EntryWindow window;
        window.skip = passed < skip ? skip - passed : 0;
        window.limit = wanted - std::max(passed, skip);
        const int depth = wtx.GetDepthInMainChain();
        const bool trusted = depth <= 0 && wallet.IsTrusted(wtx, trust_pass);
        std::shared_ptr<const RecordEntries> record;
        size_t first = 0;
        size_t end = 0;
        if (reuse) {
            const auto found = before->records.find(wtx.GetHash());
            if (found != before->records.end() && StillHolds(*found->second, wtx, depth, trusted, asked.filter) &&
                (changed.empty() || !PaysChanged(wtx, changed))) {
                record = found->second;
                // What ListTransactions gives in window: the entries from skip, up to limit.
                const size_t size = record->entries.size();
                first = window.skip;
                end = std::min(size, window.skip + std::min(window.limit, size));
                passed += end;
                snapshot.records.emplace(wtx.GetHash(), record);
            }
        }
        if (!record) {
            UniValue made(UniValue::VARR);
            const size_t given = ListTransactions(wallet, wtx, 0, true, made, asked.filter, asked.label, window);
            passed += given;
            auto stamped = std::make_shared<const RecordEntries>(Stamp(wtx, depth, trusted, asked.filter, made.getValues()));
            end = stamped->entries.size();
            // Kept only when taken whole.
            if (window.skip == 0 && given < window.limit) snapshot.records.emplace(wtx.GetHash(), stamped);
            record = std::move(stamped);
        }
        if (first < end) {
            snapshot.pieces.push_back({record, first, end, depth, depth > 0 ? nullptr : wtx.tx});
            snapshot.size += end - first;
        }
    }
    return snapshot;
}

std::shared_ptr<const ListingSnapshot> CurrentListing(const CWallet& wallet, const ListingRequest& asked)
{
    AssertLockNotHeld(wallet.m_wallet_lock);
    const std::string request = asked.Text();
    const auto kept = [&]() -> std::shared_ptr<const ListingSnapshot> {
        auto listing = wallet.m_kept_listing.Current(wallet.m_wallet_lock, wallet.LastBlockSeen());
        return listing && listing->request == request ? listing : nullptr;
    };
    if (auto listing = kept()) return listing;
    // Kept meanwhile by a holder before this reader: answered without a turn.
    std::shared_ptr<const ListingSnapshot> found;
    const WalletLock::ReadHold hold(wallet.m_wallet_lock, [&] { return (found = kept()) != nullptr; });
    if (!hold.Held()) return found;
    // Made by the holder just before this reader's turn.
    if (auto listing = kept()) return listing;
    const std::shared_ptr<const ListingSnapshot> latest = wallet.m_kept_listing.Latest();
    ListingSnapshot made = MakeListing(wallet, asked, latest.get());
    if (static_cast<int64_t>(made.size) > MAX_KEPT_LISTING) {
        return std::make_shared<const ListingSnapshot>(std::move(made));
    }
    return wallet.m_kept_listing.Keep(std::move(made), wallet.m_wallet_lock, wallet.LastBlockSeen(),
                                      /*at_release=*/false);
}

namespace {
/** Calls give(piece, i, confirmations, replaceable) for each entry of listing's
 *  answer, oldest first, with what is written when answered: confirmations
 *  when its depth is not the one its entries were made at, replaceable when
 *  unconfirmed (null when not written). */
template <typename Give>
void ForEachAnswerEntry(const CWallet& wallet, const ListingSnapshot& listing, Give give)
{
    // Oldest first: the pieces run newest first, each record's entries as it gave them.
    for (auto piece = listing.pieces.rbegin(); piece != listing.pieces.rend(); ++piece) {
        const std::optional<int> confirmations =
            piece->depth != piece->record->depth ? std::optional<int>{piece->depth} : std::nullopt;
        std::optional<std::string> replaceable;
        if (piece->unconfirmed) replaceable = ReplaceableText(wallet.chain(), *piece->unconfirmed, /*confirms=*/0);
        for (size_t i = piece->end; i-- > piece->first;) give(*piece, i, confirmations, replaceable);
    }
}
} // namespace

UniValue ListingAnswer(const CWallet& wallet, const ListingSnapshot& listing)
{
    UniValue answer(UniValue::VARR);
    ForEachAnswerEntry(wallet, listing, [&](const ListingSnapshot::Piece& piece, size_t i,
                                            const std::optional<int>& confirmations,
                                            const std::optional<std::string>& replaceable) {
        const UniValue& kept = piece.record->entries[i];
        if (!confirmations && !replaceable) {
            answer.push_back(kept);
            return;
        }
        UniValue entry = kept;
        if (confirmations) entry.pushKV("confirmations", *confirmations);
        if (replaceable) entry.pushKV("zlp125-replaceable", *replaceable);
        answer.push_back(entry);
    });
    return answer;
}

std::string WriteListingAnswer(const CWallet& wallet, const ListingSnapshot& listing)
{
    size_t size = 2;
    for (const ListingSnapshot::Piece& piece : listing.pieces) {
        for (size_t i = piece.first; i < piece.end; ++i) size += piece.record->written[i].text.size() + 1;
    }
    std::string answer;
    // Room for the values written when answered, too.
    answer.reserve(size + size / 8);
    answer += '[';
    const ListingSnapshot::Piece* written_for = nullptr;
    std::string confirmations_text, replaceable_text;
    ForEachAnswerEntry(wallet, listing, [&](const ListingSnapshot::Piece& piece, size_t i,
                                            const std::optional<int>& confirmations,
                                            const std::optional<std::string>& replaceable) {
        if (answer.size() > 1) answer += ',';
        // Written once a piece: its entries share them.
        if (&piece != written_for) {
            written_for = &piece;
            confirmations_text = confirmations ? UniValue(*confirmations).write() : std::string{};
            replaceable_text = replaceable ? UniValue(*replaceable).write() : std::string{};
        }
        piece.record->written[i].AppendTo(answer, confirmations ? &confirmations_text : nullptr,
                                          replaceable ? &replaceable_text : nullptr);
    });
    answer += ']';
    return answer;
}

void RemakeListingAtRelease(const CWallet& wallet) noexcept
{
    if (!wallet.HaveChain() || !wallet.m_kept_listing.Pace().Due()) return;
    try {
        const std::shared_ptr<const ListingSnapshot> kept = wallet.m_kept_listing.Latest();
        if (!kept) return;
        const auto start = std::chrono::steady_clock::now();
        ListingSnapshot made = MakeListing(wallet, kept->asked, kept.get());
        wallet.m_kept_listing.Pace().Made(start);
        wallet.m_kept_listing.Keep(std::move(made), wallet.m_wallet_lock, wallet.LastBlockSeen(), /*at_release=*/true);
    } catch (...) {
        // Not made: readers take the lock and list.
    }
}

} // namespace wallet
