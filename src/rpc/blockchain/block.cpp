// Blocks and headers by hash: their JSON objects (with each block's mining
// algorithm, proof-of-work hash and difficulty) and the getblock and
// getblockheader commands.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/amount.h>
#include <node/blockstorage.h>
#include <node/cs_main.h>
#include <pow.h>
#include <primitives/block.h>
#include <randomx_hasher/shared.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <serialize.h>
#include <streams.h>
#include <sync.h>
#include <undo.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <validation.h>
#include <validation/randomx_work.h>
#include <version.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Collects the times of entry and up to ten ancestors, sorts them and takes the middle one. entry
// must not be null: with no times collected, the index below would be out of range.
int64_t MedianTime(const CBlockIndex* entry)
{
    std::vector<int64_t> times;
    // The walk stops early near the genesis block, so a block at height 3 uses four times and the
    // genesis block uses its own.
    for (const CBlockIndex* e = entry; e && times.size() < 11; e = e->pprev) times.push_back(e->nTime);
    std::sort(times.begin(), times.end());
    // With an even count this takes the upper of the two middle values: sorted times 10, 20, 30,
    // 40 give index 2, hence 30. Eleven times give index 5, the true median.
    return times[times.size() / 2];
}

/** The RandomX hash of entry's header keyed by its seed block, or null. The hash
 *  the header's check recorded answers; without one (work checked before records
 *  were kept, or by a path that keeps none) the header is hashed only over a seed
 *  cache already kept, since filling one would stall this thread for seconds. */
UniValue RandomXPowHash(const CBlockIndex* entry, const Consensus::Params& params)
{
    uint256 seed;
    // The seed is worked out from the parent and the height, so the genesis block, which has no
    // parent, gets null, as does a block whose seed cannot be determined.
    if (!entry->pprev || !GetRandomXSeed(entry->pprev, entry->nHeight, params, seed)) return NullUniValue;
    // Tried before any hasher is requested, so a block with a recorded hash is answered without
    // hashing, whether or not its seed cache is kept.
    if (const std::optional<uint256> recorded = ReadRandomXWork(entry->GetBlockHash(), entry->pprev, params)) {
        return recorded->GetHex();
    }
    auto hasher = SharedRandomXHashers().GetKept(seed);
    uint256 hash;
    // The hasher is tested first because GetKept may return none; the dereference after it relies
    // on that order.
    if (!hasher || !entry->GetBlockHeader().GetRandomXPoWHash(*hasher, hash)) return NullUniValue;
    return hash.GetHex();
}

} // namespace

// Builds the part that getblock and getblockheader share; blockToJSON starts from this object and
// adds to it. Whether entry is on the chain ending at tip is worked out from the two pointers
// alone, so the answer matches the tip the caller read even if the active chain has since moved
// on.
UniValue blockheaderToJSON(const CBlockIndex* tip, const CBlockIndex* entry)
{
    const Consensus::Params& params = Params().GetConsensus();
    UniValue result(UniValue::VOBJ);
    result.pushKV("hash", entry->GetBlockHash().GetHex());
    // Looks for the block that follows entry on tip's chain. If the block at that height has
    // another parent, entry lies on a side branch and has no successor here.
    const CBlockIndex* next = tip->GetAncestor(entry->nHeight + 1);
    if (next && next->pprev != entry) next = nullptr;
    // A successor proves that entry is on the chain: with the tip at 105 and entry at 100 this
    // gives 6. The tip itself has no successor and counts 1. What remains is off the chain and
    // gives -1, including a rival block at the tip's own height.
    const int confirmations = next ? tip->nHeight - entry->nHeight + 1 : (entry == tip ? 1 : -1);
    result.pushKV("confirmations", confirmations);
    result.pushKV("height", entry->nHeight);
    result.pushKV("version", entry->nVersion);
    // Padded to eight hex digits, so version 4 reads "00000004".
    result.pushKV("versionHex", strprintf("%08x", entry->nVersion));
    result.pushKV("merkleroot", entry->hashMerkleRoot.GetHex());
    result.pushKV("time", static_cast<int64_t>(entry->nTime));
    result.pushKV("mediantime", MedianTime(entry));
    result.pushKV("nonce", static_cast<uint64_t>(entry->nNonce));
    result.pushKV("bits", strprintf("%08x", entry->nBits));
    result.pushKV("chainwork", entry->nChainWork.GetHex());
    result.pushKV("nTx", static_cast<uint64_t>(entry->nTx));
    // Chosen once and used for the difficulty, the identifier, the name and the hash, so that the
    // four agree. It comes from GetRPCBlockAlgo and not straight from the header, because blocks
    // below the RandomX height are reported as algorithm 0.
    const int algo = GetRPCBlockAlgo(entry, params);
    result.pushKV("difficulty", GetAlgoDifficulty(entry, params, algo));
    result.pushKV("pow_algo_id", algo);
    if (algo == ALGO_SHA256D) {
        result.pushKV("pow_algo", "sha256d");
        // For this algorithm the block hash is itself the proof-of-work hash, so nothing is
        // computed.
        result.pushKV("pow_hash", entry->GetBlockHash().GetHex());
    } else if (algo == ALGO_RANDOMX) {
        result.pushKV("pow_algo", "randomx");
        // May be null even for a valid block, when no hash is recorded and its seed cache is not
        // kept. Callers must accept null here.
        result.pushKV("pow_hash", RandomXPowHash(entry, params));
    } else {
        result.pushKV("pow_algo", "unknown");
        result.pushKV("pow_hash", NullUniValue);
    }
    // Left out for the genesis block, while nextblockhash below is left out for the tip and for
    // blocks off the chain. That is why the result description marks both as optional.
    if (entry->pprev) result.pushKV("previousblockhash", entry->pprev->GetBlockHash().GetHex());
    if (next) result.pushKV("nextblockhash", next->GetBlockHash().GetHex());
    return result;
}

UniValue blockToJSON(const CBlock& block, const CBlockIndex* tip, const CBlockIndex* entry, bool details)
{
    UniValue result = blockheaderToJSON(tip, entry);
    // Serialized without witness data, while the size below includes it; the weight needs both
    // figures.
    const int stripped = static_cast<int>(SerializedSize(block, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS));
    const int size = static_cast<int>(SerializedSize(block, PROTOCOL_VERSION));
    result.pushKV("strippedsize", stripped);
    result.pushKV("size", size);
    // Bytes outside the witness count four times and witness bytes once. With 200 stripped bytes
    // and a size of 300, the weight is 3 * 200 + 300 = 900, which equals 4 * 200 + 100.
    result.pushKV("weight", 3 * stripped + size);
    // These replace the header's values in place.
    result.pushKV("height", entry->nHeight);
    result.pushKV("version", block.nVersion);
    result.pushKV("versionHex", strprintf("%08x", block.nVersion));
    result.pushKV("merkleroot", block.hashMerkleRoot.GetHex());

    UniValue txs(UniValue::VARR);
    if (!details) {
        for (const CTransactionRef& tx : block.vTransactions) txs.push_back(tx->GetHash().GetHex());
    } else {
        CBlockUndo undo;
        // A block never connected, and the genesis block, which spends nothing,
        // have no undo data: no read, and no error for it.
        const bool undo_stored = WITH_LOCK(cs_main, return !entry->GetUndoPos().IsNull());
        // Each test guards the next, so the disk is read only when undo data was stored and has
        // not been pruned. If one of them fails, the transactions are still listed, but without
        // undo data and so without a fee.
        const bool have_undo = undo_stored && !node::IsBlockPruned(entry) && node::UndoReadFromDisk(undo, entry);
        // The first transaction is the coinbase, which spends no earlier output and has no undo
        // entry, so the undo list runs one behind: transaction 1 uses entry 0, and a block of
        // three transactions needs two entries.
        for (size_t i = 0; i < block.vTransactions.size(); ++i) {
            // A short undo list ends the call rather than reading past its end.
            const CTxUndo* tx_undo = have_undo && i > 0 ? &undo.vTransactionUndo.at(i - 1) : nullptr;
            UniValue obj(UniValue::VOBJ);
            TxToUniv(*block.vTransactions[i], uint256(), obj, /*include_hex=*/true, RPCSerializationFlags(), tx_undo);
            txs.push_back(obj);
        }
    }
    result.pushKV("tx", txs);
    return result;
}

// Returns the full block or throws, so callers need not check for a partly filled one. Both errors
// carry the same code and differ in their text.
CBlock GetBlockChecked(const CBlockIndex* entry)
{
    // Tested before the read, so that data removed by pruning is reported as such and not as a
    // block missing from disk.
    if (node::IsBlockPruned(entry)) throw JSONRPCError(RPC_MISC_ERROR, "Block not available (pruned data)");
    CBlock block;
    if (!node::ReadBlockFromDisk(block, entry, Params().GetConsensus())) {
        throw JSONRPCError(RPC_MISC_ERROR, "Block not found on disk");
    }
    return block;
}

namespace {

// Describes the fields written by blockheaderToJSON, for the help of both commands. Only the
// chainwork text differs between them, hence the parameter. A field added to that object needs its
// line here too.
std::vector<RPCResult> HeaderResultMembers(const std::string& chainwork_text)
{
    return {
        {RPCResult::Type::STR_HEX, "hash", "the block hash (same as provided)"},
        {RPCResult::Type::NUM, "confirmations", "The number of confirmations, or -1 if the block is not on the main chain"},
        {RPCResult::Type::NUM, "height", "The block height or index"},
        {RPCResult::Type::NUM, "version", "The block version"},
        {RPCResult::Type::STR_HEX, "versionHex", "The block version formatted in hexadecimal"},
        {RPCResult::Type::STR_HEX, "merkleroot", "The merkle root"},
        {RPCResult::Type::TIMESTAMP, "time", "The block time expressed in " + UNIX_EPOCH_TIME},
        {RPCResult::Type::TIMESTAMP, "mediantime", "The median block time expressed in " + UNIX_EPOCH_TIME},
        {RPCResult::Type::NUM, "nonce", "The nonce"},
        {RPCResult::Type::STR_HEX, "bits", "The bits"},
        {RPCResult::Type::NUM, "difficulty", "The difficulty"},
        {RPCResult::Type::NUM, "pow_algo_id", "The proof-of-work algorithm identifier"},
        {RPCResult::Type::STR, "pow_algo", "The proof-of-work algorithm name"},
        {RPCResult::Type::STR_HEX, "pow_hash", "The proof-of-work hash"},
        {RPCResult::Type::STR_HEX, "chainwork", chainwork_text},
        {RPCResult::Type::NUM, "nTx", "The number of transactions in the block"},
        {RPCResult::Type::STR_HEX, "previousblockhash", /*optional=*/true, "The hash of the previous block (if available)"},
        {RPCResult::Type::STR_HEX, "nextblockhash", /*optional=*/true, "The hash of the next block (if available)"},
    };
}

// Reuses the header descriptions in the order wanted for getblock's help, with the sizes and the
// transaction list placed between them.
std::vector<RPCResult> BlockResultMembers()
{
    const std::vector<RPCResult> header =
        HeaderResultMembers("Expected number of hashes required to produce the chain up to this block (in hex)");
    // The result of the search is dereferenced without a check, so each key asked for must exist
    // in HeaderResultMembers. Renaming a key there means renaming it here as well.
    auto member = [&](const std::string& key) {
        return *std::find_if(header.begin(), header.end(), [&](const RPCResult& r) { return r.m_key == key; });
    };
    std::vector<RPCResult> members{
        member("hash"),
        member("confirmations"),
        {RPCResult::Type::NUM, "size", "The block size"},
        {RPCResult::Type::NUM, "strippedsize", "The block size excluding witness data"},
        {RPCResult::Type::NUM, "weight", "The block weight as defined in ZLP 141"},
        member("height"),
        member("version"),
        member("versionHex"),
        member("merkleroot"),
        {RPCResult::Type::ARR, "tx", "The transaction ids", {{RPCResult::Type::STR_HEX, "", "The transaction id"}}},
    };
    for (const char* key : {"time", "mediantime", "nonce", "bits", "difficulty", "pow_algo_id", "pow_algo", "pow_hash",
                            "chainwork", "nTx", "previousblockhash", "nextblockhash"}) {
        members.push_back(member(key));
    }
    return members;
}

/** The entry of hash and the active tip, read under cs_main; -5 "Block not
 *  found" for an unknown hash. */
std::pair<const CBlockIndex*, const CBlockIndex*> EntryAndTip(ChainstateManager& chainman, const uint256& hash)
{
    // One lock covers both reads, so the tip belongs to the same moment as the lookup. The
    // pointers are used after the lock is released, which works because entries never move.
    LOCK(cs_main);
    const CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash);
    if (!entry) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
    return {entry, chainman.ActiveChainstate().m_chain.Tip()};
}

} // namespace

RPCHelpMan getblock()
{
    return RPCHelpMan{
        "getblock",
        "\nIf verbosity is 0, returns a string that is serialized, hex-encoded data for block 'hash'.\n"
        "If verbosity is 1, returns an Object with information about block <hash>.\n"
        "If verbosity is 2, returns an Object with information about block <hash> and information about each transaction. \n",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The block hash"},
            {"verbosity|verbose", RPCArg::Type::NUM, RPCArg::Default{1},
             "0 for hex-encoded data, 1 for a json object, and 2 for json object with transaction data"},
        },
        {
            RPCResult{"for verbosity = 0", RPCResult::Type::STR_HEX, "",
                      "A string that is serialized, hex-encoded data for block 'hash'"},
            RPCResult{"for verbosity = 1", RPCResult::Type::OBJ, "", "", BlockResultMembers()},
            RPCResult{"for verbosity = 2", RPCResult::Type::OBJ, "", "",
                      {
                          {RPCResult::Type::ELLIPSIS, "", "Same output as verbosity = 1"},
                          {RPCResult::Type::ARR, "tx", "",
                           {
                               {RPCResult::Type::OBJ, "", "",
                                {
                                    {RPCResult::Type::ELLIPSIS, "",
                                     "The transactions in the format of the getrawtransaction RPC. Different from verbosity = 1 \"tx\" result"},
                                    {RPCResult::Type::NUM, "fee",
                                     "The transaction fee in " + CURRENCY_UNIT + ", omitted if block undo data is not available"},
                                }},
                           }},
                      }},
        },
        RPCExamples{
            HelpExampleCli("getblock", "\"0000000004b7e1c2f8a35d90e6c4b1a7f2d8e3c5b9a0f6e1d4c7b2a8e5f3d1c6\"") +
            HelpExampleRpc("getblock", "\"0000000004b7e1c2f8a35d90e6c4b1a7f2d8e3c5b9a0f6e1d4c7b2a8e5f3d1c6\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 hash = ParseHashV(request.params[0], "blockhash");
            int verbosity = 1;
            // The argument may be a number or a boolean: true means 1 and false means 0, so a
            // boolean cannot ask for transaction details. When it is omitted, 1 applies.
            if (!request.params[1].isNull()) {
                verbosity = request.params[1].isBool() ? (request.params[1].get_bool() ? 1 : 0)
                                                       : request.params[1].get_int();
            }
            ChainstateManager& chainman = EnsureAnyChainman(request.context);
            CBlock block;
            const CBlockIndex* entry;
            const CBlockIndex* tip;
            {
                // Held across the lookup and the disk read, so the pruning check and the read
                // happen under the same lock. EntryAndTip takes cs_main again inside, which relies
                // on the mutex being recursive. The block is copied out, and the formatting below
                // runs after the release, so that a possible RandomX hash does not hold up other
                // users of the lock.
                LOCK(cs_main);
                std::tie(entry, tip) = EntryAndTip(chainman, hash);
                block = GetBlockChecked(entry);
            }
            // Zero and negative values give the hex form, and values above 2 act like 2.
            if (verbosity <= 0) {
                // The serialization flags are part of the stream's version, so they decide how the
                // transactions are encoded in the hex text, just as they are passed on for the
                // detailed form in blockToJSON.
                CDataStream stream(SER_NETWORK, PROTOCOL_VERSION | RPCSerializationFlags());
                stream << block;
                return HexStr(MakeUCharSpan(stream));
            }
            return blockToJSON(block, tip, entry, verbosity >= 2);
        },
    };
}

RPCHelpMan getblockheader()
{
    return RPCHelpMan{
        "getblockheader",
        "\nIf verbose is false, returns a string that is serialized, hex-encoded data for blockheader 'hash'.\n"
        "If verbose is true, returns an Object with information about blockheader <hash>.\n",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The block hash"},
            {"verbose", RPCArg::Type::BOOL, RPCArg::Default{true}, "true for a json object, false for the hex-encoded data"},
        },
        {
            RPCResult{"for verbose = true", RPCResult::Type::OBJ, "", "",
                      HeaderResultMembers("Expected number of hashes required to produce the current chain")},
            RPCResult{"for verbose=false", RPCResult::Type::STR_HEX, "",
                      "A string that is serialized, hex-encoded data for block 'hash'"},
        },
        RPCExamples{
            HelpExampleCli("getblockheader", "\"0000000004b7e1c2f8a35d90e6c4b1a7f2d8e3c5b9a0f6e1d4c7b2a8e5f3d1c6\"") +
            HelpExampleRpc("getblockheader", "\"0000000004b7e1c2f8a35d90e6c4b1a7f2d8e3c5b9a0f6e1d4c7b2a8e5f3d1c6\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 hash = ParseHashV(request.params[0], "hash");
            const bool verbose = request.params[1].isNull() || request.params[1].get_bool();
            // No block is read from disk in this command: both forms are built from the index
            // entry, so a header stays available after its block data has been pruned.
            const auto [entry, tip] = EntryAndTip(EnsureAnyChainman(request.context), hash);
            if (!verbose) {
                // No transaction flags are added here, since a header holds no transactions for
                // them to affect.
                CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
                stream << entry->GetBlockHeader();
                return HexStr(MakeUCharSpan(stream));
            }
            return blockheaderToJSON(tip, entry);
        },
    };
}
