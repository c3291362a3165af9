#ifndef ZELNO_RPC_BLOCKCHAIN_H
#define ZELNO_RPC_BLOCKCHAIN_H

#include <uint256.h>

#include <cstdint>

class CBlock;
class CBlockIndex;
class CRPCTable;
class RPCHelpMan;
class CScript;
class CTransaction;
class CTxMemPool;
class CTxUndo;
class UniValue;

/** Adds the chain and mempool commands to t. */
void RegisterBlockchainRPCCommands(CRPCTable& t);

/** Records the latest tip (null when RPC stops) for the commands that wait for
 *  blocks, and wakes them. */
void RPCNotifyBlockChange(const CBlockIndex* pindex);

/** The script object of core_io's ScriptPubKeyToUniv, with the deprecated
 *  "addresses" members only while -deprecatedrpc=addresses is given. */
void ScriptPubKeyToUniv(const CScript& script, UniValue& out, bool include_hex);
/** The transaction object of core_io's TxToUniv, with the deprecated "addresses"
 *  members only while -deprecatedrpc=addresses is given. */
void TxToUniv(const CTransaction& tx, const uint256& block_hash, UniValue& out, bool include_hex, int serialize_flags,
              const CTxUndo* undo);

// Difficulty and algorithm of stored blocks, shared by the chain and mining
// commands. None of them accepts a null entry (fatal assertion).

class ChainstateManager;
namespace Consensus {
struct Params;
}

/** Classic difficulty of entry's nBits: 1.0 at 0x1d00ffff. */
double GetDifficulty(const CBlockIndex* entry);
/** RandomX difficulty of bits: the RandomX limit over the target; 0.0 when bits
 *  does not decode to a positive target or the limit is zero. */
double GetRandomXDifficulty(uint32_t bits, const Consensus::Params& params);
/** The algorithm a stored block is reported with: 0 below the RandomX height,
 *  else its header's (0, 1 or -1). */
int GetRPCBlockAlgo(const CBlockIndex* entry, const Consensus::Params& params);
/** GetDifficulty for algo 0, the RandomX difficulty for 1, else 0.0. */
double GetAlgoDifficulty(const CBlockIndex* entry, const Consensus::Params& params, int algo);

/** The active-chain entry at a JSON number's height, or the entry of the block
 *  hash the value holds (argument name "hash_or_height"); never null. Errors:
 *  -8 for a negative height or one past the tip, -5 "Block not found". */
CBlockIndex* ParseHashOrHeight(const UniValue& param, ChainstateManager& chainman);

/** The difficulty the block after last must meet when mined with algo: the
 *  classic measure for ALGO_SHA256D, the RandomX one otherwise. */
double GetNextDifficulty(const CBlockIndex* last, const Consensus::Params& params, int algo);

/** The header object of getblockheader for entry, confirmations counted against
 *  tip (both non-null): the classic fields, the block's algorithm, its
 *  proof-of-work hash (RandomX computed on this thread, null when it cannot be)
 *  and its difficulty in that algorithm. Takes no lock: entries never move. */
UniValue blockheaderToJSON(const CBlockIndex* tip, const CBlockIndex* entry);
/** The block object of getblock: the header object, sizes and weight, then the
 *  transaction ids, or with details the full transactions (with "fee" where the
 *  undo data is readable). block must be entry's. Throws std::out_of_range when
 *  the undo data lists fewer transactions than the block spends. */
UniValue blockToJSON(const CBlock& block, const CBlockIndex* tip, const CBlockIndex* entry, bool details);

/** The getblockchaininfo command; REST answers its chain information with it. */
RPCHelpMan getblockchaininfo();

/** The pool's contents: its txids (in depth and score order), with the pool's
 *  sequence number as {"txids", "mempool_sequence"} when asked; or, verbose, an
 *  object of entry objects keyed by txid. Verbose with the sequence number is
 *  error -8. Takes pool.cs_pool itself. */
UniValue MempoolToJSON(const CTxMemPool& pool, bool verbose = false, bool include_mempool_sequence = false);
/** The pool's summary of "getmempoolinfo", all from one state of the pool. */
UniValue MempoolInfoToJSON(const CTxMemPool& pool);

class CAutoFile;
class CChainState;
namespace node {
struct NodeContext;
}
/** Writes chainstate's unspent-output set as of its tip to afile as a snapshot
 *  and closes it: {"coins_written", "base_hash", "base_height"}. -32603 "Unable
 *  to read UTXO set" when a coin cannot be read, -9 once RPC stops; a failed
 *  write throws std::ios_base::failure. */
UniValue CreateUTXOSnapshot(node::NodeContext& node, CChainState& chainstate, CAutoFile& afile);

#endif // ZELNO_RPC_BLOCKCHAIN_H
