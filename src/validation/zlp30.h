#ifndef ZELNO_VALIDATION_ZLP30_H
#define ZELNO_VALIDATION_ZLP30_H

// When block connection must look for transactions that repeat the txid of one
// whose outputs are still unspent (which would lose those outputs).

class CBlockIndex;
namespace Consensus {
struct Params;
}

/** The first height at which a block on the chain that carries the network's
 *  ZLP34 block must again be scanned for txids of unspent transactions: below it,
 *  the height in every coinbase makes such repeats impossible. */
constexpr int ZLP34_IMPLIES_ZLP30_LIMIT = 1983702;

/** Whether connecting the block of index (which has a parent) must check that no
 *  transaction repeats the txid of one with unspent outputs: always, except below
 *  ZLP34_IMPLIES_ZLP30_LIMIT on the chain whose ancestor at the ZLP34 height is
 *  the network's ZLP34 block. */
bool ZLP30ScanNeeded(const CBlockIndex& index, const Consensus::Params& params);

#endif // ZELNO_VALIDATION_ZLP30_H
