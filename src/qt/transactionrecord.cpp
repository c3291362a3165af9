/*
 * Splits a wallet transaction into rows and works out the state each row shows. The split depends
 * on whether the wallet gained and on who owns the inputs and outputs; it fills in type, address
 * and amounts but leaves the status at its defaults. The status step comes later and can be
 * repeated for each new tip. It reads the type and output index set by the split, so those must be
 * final before it runs.
 */
#include <qt/transactionrecord.h>

#include <interfaces/wallet.h>
#include <key_io.h>
#include <script/script.h>
#include <script/standard.h>
#include <util/time.h>

#include <algorithm>
#include <cstdio>

using wallet::isminetype;
using wallet::ISMINE_NO;
using wallet::ISMINE_SPENDABLE;
using wallet::ISMINE_WATCH_ONLY;

namespace {

// A missing key gives an empty text, so a row's address may be empty.
std::string ValueOf(const interfaces::WalletTx& wtx, const char* key)
{
    const auto it = wtx.value_map.find(key);
    return it == wtx.value_map.end() ? std::string{} : it->second;
}

/** The lowest ownership of the list, starting from spendable: non-zero exactly
 *  when every entry is the wallet's (an empty list counts as all). */
isminetype LowestOwnership(const std::vector<isminetype>& list)
{
    // Taking the minimum relies on ISMINE_NO being the smallest value: one foreign entry pulls the
    // result down to it, while spendable and watch-only entries together give watch-only.
    isminetype lowest = ISMINE_SPENDABLE;
    for (isminetype mine : list) lowest = std::min(lowest, mine);
    return lowest;
}

bool AnyWatchOnly(const std::vector<isminetype>& list)
{
    return std::any_of(list.begin(), list.end(), [](isminetype mine) { return mine & ISMINE_WATCH_ONLY; });
}

} // namespace

QList<TransactionRecord> TransactionRecord::decomposeTransaction(const interfaces::WalletTx& wtx)
{
    QList<TransactionRecord> parts;
    if (!wtx.tx) return parts;
    const CTransaction& tx = *wtx.tx;
    const qint64 time = wtx.time;
    const uint256 hash = tx.GetHash();
    const CAmount net = wtx.credit - wtx.debit;
    // Asks about the output's address, not the output itself: the wallet can own an output whose
    // address is not its own. An index past the end of the list counts as not owned.
    const auto destination_is_mine = [&](size_t i) {
        return i < wtx.output_destination_ownership.size() && wtx.output_destination_ownership[i] != ISMINE_NO;
    };
    const auto has_destination = [&](size_t i) {
        return i < wtx.output_destinations.size() && IsValidDestination(wtx.output_destinations[i]);
    };

    // A mined transaction takes this branch whatever its net amount is.
    if (net > 0 || wtx.is_coinbase) {
        // Received: one row per output of the wallet.
        for (size_t i = 0; i < tx.vout.size(); ++i) {
            const isminetype mine = i < wtx.output_ownership.size() ? wtx.output_ownership[i] : ISMINE_NO;
            if (mine == ISMINE_NO) continue;
            TransactionRecord sub(hash, time);
            sub.outputIndex = static_cast<int>(i);
            sub.credit = tx.vout[i].nValue;
            sub.involvesWatchAddress = mine & ISMINE_WATCH_ONLY;
            if (destination_is_mine(i)) {
                sub.type = RecvWithAddress;
                sub.address = EncodeDestination(wtx.output_destinations[i]);
            } else {
                sub.type = RecvFromOther;
                sub.address = ValueOf(wtx, "from");
            }
            // Set last, so that it replaces the type chosen above while the address found there
            // stays.
            if (wtx.is_coinbase) sub.type = Generated;
            parts.append(sub);
        }
        return parts;
    }

    // One watch-only input or output marks every row made below, unlike the received rows, which
    // look at their own output alone.
    const bool involves_watch = AnyWatchOnly(wtx.input_ownership) || AnyWatchOnly(wtx.output_ownership);
    const isminetype all_from_me = LowestOwnership(wtx.input_ownership);
    const isminetype all_to_me = LowestOwnership(wtx.output_ownership);

    if (all_from_me && all_to_me) {
        // Payment to yourself: one row, every output address listed.
        std::string addresses;
        for (size_t i = 0; i < tx.vout.size(); ++i) {
            if (i > 0) addresses += ", ";
            if (has_destination(i)) addresses += EncodeDestination(wtx.output_destinations[i]);
        }
        TransactionRecord sub(hash, time);
        sub.type = SendToSelf;
        sub.address = addresses;
        // Change is taken out of both sides, so the row shows what was really moved. With 100
        // spent, 40 back as change and 59 to another own address, debit is -60 and credit 59;
        // their sum, -1, is the fee.
        sub.debit = wtx.change - wtx.debit;
        sub.credit = wtx.credit - wtx.change;
        sub.involvesWatchAddress = involves_watch;
        parts.append(sub);
    } else if (all_from_me) {
        // A payment: one row per output that is not the wallet's; the whole fee
        // goes to the first of them.
        CAmount fee = wtx.debit - tx.GetValueOut();
        for (size_t i = 0; i < tx.vout.size(); ++i) {
            const isminetype mine = i < wtx.output_ownership.size() ? wtx.output_ownership[i] : ISMINE_NO;
            if (mine != ISMINE_NO) continue; // change, or paid back to the wallet
            TransactionRecord sub(hash, time);
            sub.outputIndex = static_cast<int>(i);
            sub.involvesWatchAddress = involves_watch;
            if (has_destination(i)) {
                sub.type = SendToAddress;
                sub.address = EncodeDestination(wtx.output_destinations[i]);
            } else {
                sub.type = SendToOther;
                sub.address = ValueOf(wtx, "to");
            }
            CAmount value = tx.vout[i].nValue;
            // With inputs of 100, payments of 30 and 20 and change of 49, the fee is 1: the rows
            // show -31 and -20, together the net of -51. Zeroing the fee keeps it from being
            // charged to later rows.
            if (fee > 0) {
                value += fee;
                fee = 0;
            }
            sub.debit = -value;
            parts.append(sub);
        }
    } else {
        // Mixed: the payees cannot be told apart.
        TransactionRecord sub(hash, time);
        sub.type = Other;
        // Never positive, since a net gain has already returned above.
        sub.debit = net;
        sub.involvesWatchAddress = involves_watch;
        parts.append(sub);
    }
    return parts;
}

void TransactionRecord::updateStatus(const interfaces::WalletTxStatus& wtx, const uint256& block_hash, int numBlocks,
                                     int64_t block_time)
{
    updateStatusAt(wtx, block_hash, numBlocks, block_time, GetTimeMillis() / 1000);
}

void TransactionRecord::updateStatusAt(const interfaces::WalletTxStatus& wtx, const uint256& block_hash,
                                       int numBlocks, int64_t block_time, int64_t now_seconds)
{
    // The zero padding makes text order follow number order. Height 120, not mined, received at
    // 1700000000, output 2 gives "0000000120-0-1700000000-002": height decides first, and the
    // output index separates rows of one transaction.
    char key[64];
    std::snprintf(key, sizeof(key), "%010d-%01d-%010u-%03d", wtx.block_height, wtx.is_coinbase ? 1 : 0,
                  wtx.time_received, outputIndex);
    status.sortKey = key;
    status.countsForBalance = wtx.is_trusted && !(wtx.blocks_to_maturity > 0);
    status.depth = wtx.depth_in_main_chain;
    status.curBlockHash = block_hash;

    // A lock time only shows while the tip is recent; during a long sync the
    // transaction is classified by depth instead.
    if (now_seconds - block_time < 90 * 60 && !wtx.is_final) {
        // Below the threshold a lock time is a block height, otherwise a time. At lock time 1000
        // and 997 blocks, openFor becomes 3; in the date case it holds the lock time itself, so it
        // must be read together with the status.
        if (wtx.lock_time < LOCKTIME_THRESHOLD) {
            status.status = TransactionStatus::OpenUntilBlock;
            status.openFor = static_cast<uint32_t>(wtx.lock_time - static_cast<uint32_t>(numBlocks));
        } else {
            status.status = TransactionStatus::OpenUntilDate;
            status.openFor = wtx.lock_time;
        }
    } else if (type == Generated) {
        if (wtx.blocks_to_maturity > 0) {
            status.status = TransactionStatus::Immature;
            // maturesIn is written only here and keeps its old value otherwise, so it has meaning
            // only with the Immature status.
            if (wtx.is_in_main_chain) {
                status.maturesIn = wtx.blocks_to_maturity;
            } else {
                status.status = TransactionStatus::NotAccepted;
            }
        } else {
            status.status = TransactionStatus::Confirmed;
        }
    } else if (status.depth < 0) {
        status.status = TransactionStatus::Conflicted;
    } else if (status.depth == 0) {
        // Abandoned takes precedence when a transaction is both abandoned and replaced.
        status.status = wtx.is_abandoned ? TransactionStatus::Abandoned
                        : wtx.is_replaced ? TransactionStatus::Replaced
                                          : TransactionStatus::Unconfirmed;
    } else if (status.depth < RecommendedNumConfirmations) {
        status.status = TransactionStatus::Confirming;
    } else {
        status.status = TransactionStatus::Confirmed;
    }
    // Together with the block hash stored above, this makes statusUpdateNeeded return false until
    // the tip changes or the flag is set again.
    status.needsUpdate = false;
}

bool TransactionRecord::statusUpdateNeeded(const uint256& block_hash) const
{
    return status.curBlockHash != block_hash || status.needsUpdate;
}

QString TransactionRecord::getTxHash() const
{
    return QString::fromStdString(hash.ToString());
}
