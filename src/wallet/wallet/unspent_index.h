#ifndef ZELNO_WALLET_WALLET_UNSPENT_INDEX_H
#define ZELNO_WALLET_WALLET_UNSPENT_INDEX_H

// What the coin listings and balances walk instead of every record: the wallet
// transactions that may still hold an unspent output of the wallet. Kept in
// memory beside mapWallet (never stored) by CWallet (wallet/unspent_index.cpp).
//
// Invariant, for every record T not in txs: each output of T is either spent for
// good by a wallet transaction, or listed in foreign with its script (it was not
// the wallet's when T was last decided). "Spent for good" is what no block or
// mempool event can undo without a record changing or the tip going down:
// - by an unconfirmed (neither conflicted nor abandoned) spender, except for a
//   coinbase's output, whose immature credit still counts for the balance;
// - by a spender confirmed at a height at most one above the last processed
//   block (for a coinbase's output: at most the last processed block, which a
//   valid chain allows only once the coinbase has matured).
// Depth, trust, the mempool, locks and used destinations are asked of each
// listed record at query time, as before.

#include <script/script.h>
#include <sync.h>
#include <uint256.h>

#include <set>
#include <utility>
#include <vector>

namespace wallet {

struct UnspentIndex {
    /** The records that may hold an unspent output of the wallet, txid order. */
    std::set<uint256> txs;
    /** Outputs not the wallet's when their record was last decided. */
    std::set<std::pair<CScript, uint256>> foreign;
    /** The highest confirmed spender heights that decided an output spent
     *  (others' outputs, coinbases' outputs); -1: none. A tip that goes below
     *  them makes the index stale. */
    int max_spender_height{-1};
    int max_coinbase_spender_height{-1};
    /** Rebuilt from the records at the next use (at first, after a load). */
    bool stale{true};
    /** The records the index has decided: a record that entered or left
     *  mapWallet past the hooks shows as a different count, and makes it stale. */
    size_t records{0};

    /** Scripts a key manager has come to own since the index last looked, and
     *  whether some change of ownership could not be named by its script. Filled
     *  by the key managers under their own locks, hence a lock of its own. */
    Mutex notes_mutex;
    std::vector<CScript> owned_scripts; //!< notes_mutex
    bool owned_unnamed{false}; //!< notes_mutex
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_UNSPENT_INDEX_H
