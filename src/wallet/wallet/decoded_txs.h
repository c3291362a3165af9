#ifndef ZELNO_WALLET_WALLET_DECODED_TXS_H
#define ZELNO_WALLET_WALLET_DECODED_TXS_H

// Entering a file's transaction records, decoded beforehand, into a wallet at load.

#include <uint256.h>
#include <wallet/transaction.h>

#include <map>
#include <vector>

namespace wallet {

class CWallet;

/** A decoded record: a node of the kind of the wallet's map, so that the entry is
 *  never copied on its way in. */
using TxNode = std::map<uint256, CWalletTx>::node_type;

/** The wallet lock held. Enters a file's records, each decoded and checked
 *  against its txid, in the order read: the state CWallet::LoadToWallet gives
 *  each in turn. A fresh wallet's distinct records are entered in txid order and
 *  indexed in one pass, without searching its trees. The nodes are emptied. */
void LoadDecodedTransactions(CWallet& wallet, std::vector<TxNode>& txs);

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_DECODED_TXS_H
