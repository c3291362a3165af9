#ifndef ZELNO_WALLET_WALLET_WAITING_INDEX_H
#define ZELNO_WALLET_WALLET_WAITING_INDEX_H

// What a new block offers to the mempool instead of walking every record: the
// wallet transactions that wait outside it (not a coinbase, depth 0, not
// abandoned, not known in the mempool, not held back from submission). Kept in memory beside mapWallet by
// CWallet (wallet/waiting_index.cpp).
//
// Invariant: every record that waits is in txs. txs may hold more (records that
// entered the mempool or a block, were abandoned, conflicted or forgotten since):
// those are dropped when the set is next read. A record can only start to wait
// through AddToWallet, a removal from the mempool, a restored state, or a change
// of the last processed block; the last one is followed by making the set stale
// when the tip goes down or a record's block is above the next one.

#include <uint256.h>

#include <set>

namespace wallet {

struct WaitingIndex {
    /** The records that may wait outside the mempool. */
    std::set<uint256> txs;
    /** The highest block height of a confirmed or conflicted record seen since
     *  the last rebuild; -1: none. */
    int max_height{-1};
    /** Rebuilt from the records at the next use (at first, after a load). */
    bool stale{true};
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_WAITING_INDEX_H
