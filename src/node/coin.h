#ifndef ZELNO_NODE_COIN_H
#define ZELNO_NODE_COIN_H

#include <coins.h>
#include <primitives/transaction.h>

#include <map>

namespace node {

struct NodeContext;

/** Fills every entry of coins with its unspent coin as the mempool sees it over
 *  the active chain state's coins tip: outputs of mempool transactions at
 *  MEMPOOL_COIN_HEIGHT (not coinbase), confirmed ones as the tip holds them, and
 *  a cleared (spent) coin for an outpoint that is unknown or spent in the chain.
 *  The stem pool is never consulted. node's mempool and chainman must be set
 *  (assertion). Takes cs_main, then the mempool's lock. */
void FindCoins(const NodeContext& node, std::map<COutPoint, Coin>& coins);

} // namespace node

#endif // ZELNO_NODE_COIN_H
