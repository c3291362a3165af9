/*
 * Looks up a batch of outpoints in the mempool laid over the active chain state's coins, under
 * both locks at once so that the answers describe one moment.
 */
#include <node/coin.h>

#include <node/context.h>
#include <sync.h>
#include <txmempool.h>
#include <validation.h>

#include <cassert>

namespace node {

void FindCoins(const NodeContext& node, std::map<COutPoint, Coin>& coins)
{
    assert(node.mempool);
    assert(node.chainman);
    LOCK2(cs_main, node.mempool->cs_pool);
    CCoinsViewCache& chain_view = node.chainman->ActiveChainstate().CoinsTip();
    const CCoinsViewMemPool mempool_view(&chain_view, *node.mempool);
    for (auto& [outpoint, coin] : coins) {
        // Clearing also wipes whatever coin the caller had left in the entry.
        if (!mempool_view.GetCoin(outpoint, coin)) coin.Clear();
    }
}

} // namespace node
