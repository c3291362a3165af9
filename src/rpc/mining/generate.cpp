// Block generation for tests and private networks: mining on the RPC thread to an
// address, a descriptor, or a block with a chosen transaction list.

#include <rpc/mining/commands.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/merkle.h>
#include <consensus/validation.h>
#include <core_io.h>
#include <key_io.h>
#include <logging.h>
#include <miner.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <pow.h>
#include <primitives/block.h>
#include <randomx_hasher.h>
#include <randomx_hasher/shared.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <shutdown.h>
#include <sync.h>
#include <util/strprintf.h>
#include <txmempool.h>
#include <univalue.h>
#include <validation.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t DEFAULT_MAX_TRIES{1000000};
constexpr uint32_t NONCE_END{std::numeric_limits<uint32_t>::max()};

/** Mines block. True when it was found and accepted (block_hash set) or the
 *  nonce range ran out (block_hash zero: build a new template); false when the
 *  budget ran out or a shutdown was requested. */
bool GenerateBlock(ChainstateManager& chainman, CBlock& block, uint64_t& max_tries, unsigned int& extra_nonce,
                   uint256& block_hash)
{
    block_hash.SetNull();
    const CBlockIndex* prev;
    {
        LOCK(cs_main);
        prev = chainman.m_blockman.LookupBlockIndex(block.hashPrevBlock);
        if (!prev) throw JSONRPCError(RPC_INTERNAL_ERROR, "Failed to resolve previous block");
        IncrementExtraNonce(&block, prev, extra_nonce);
    }

    const CChainParams chainparams{Params()};
    const Consensus::Params& consensus = chainparams.GetConsensus();
    const int algo = block.GetAlgo();
    // A machine over the process's cache of the seed, which the checks of the
    // block (and of the blocks before it) use too: a seed is filled once.
    RandomXHasherCache<ZelnoRandomXCache, ZelnoRandomXHasher>::Lease hasher;
    if (algo == ALGO_RANDOMX) {
        uint256 seed;
        if (!GetRandomXSeed(prev, prev->nHeight + 1, consensus, seed)) {
            throw JSONRPCError(RPC_INTERNAL_ERROR, "Failed to resolve RandomX seed");
        }
        hasher = SharedRandomXHashers().Get(seed);
        if (!hasher || !hasher->IsValid()) throw JSONRPCError(RPC_INTERNAL_ERROR, "Failed to initialize RandomX hasher");
    } else if (algo != ALGO_SHA256D) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Unknown mining algorithm");
    }

    if (max_tries == 0) return false;
    while (block.nNonce != NONCE_END) {
        if (ShutdownRequested()) break;
        uint256 pow_hash;
        if (algo == ALGO_SHA256D) {
            pow_hash = block.GetHash();
        } else if (!block.GetRandomXPoWHash(*hasher, pow_hash)) {
            throw JSONRPCError(RPC_INTERNAL_ERROR, "Failed to calculate RandomX proof of work hash");
        }
        if (CheckProofOfWork(pow_hash, block.nBits, consensus)) break;
        ++block.nNonce;
        if (--max_tries == 0) return false;
    }
    hasher = {}; // back to the set: the block's own check below takes it again
    if (ShutdownRequested()) return false;
    if (block.nNonce == NONCE_END) return true;

    auto shared_block = std::make_shared<const CBlock>(block);
    if (!chainman.ProcessNewBlock(chainparams, shared_block, /*force_processing=*/true, /*new_block=*/nullptr)) {
        throw JSONRPCError(RPC_INTERNAL_ERROR, "ProcessNewBlock, block not accepted");
    }
    block_hash = block.GetHash();
    return true;
}

UniValue generateBlocks(ChainstateManager& chainman, const CTxMemPool& mempool, const CScript& coinbase_script,
                        int nGenerate, uint64_t max_tries, int algo)
{
    int height;
    int height_end;
    {
        LOCK(cs_main);
        height = chainman.ActiveChainstate().m_chain.Height();
        height_end = height + nGenerate;
    }
    unsigned int extra_nonce{0};
    UniValue hashes(UniValue::VARR);
    // One write for the whole call, also when a later block fails: the blocks
    // made before it are connected and paid the wallet.
    const auto keep = [&] {
        if (!hashes.empty()) KeepProducedBlocks(chainman);
    };
    try {
        while (height < height_end && !ShutdownRequested()) {
            std::unique_ptr<CBlockTemplate> tmpl{
                BlockAssembler(chainman.ActiveChainstate(), mempool, Params()).CreateNewBlock(coinbase_script, algo)};
            if (!tmpl) throw JSONRPCError(RPC_INTERNAL_ERROR, "Couldn't create new block");
            uint256 block_hash;
            if (!GenerateBlock(chainman, tmpl->block, max_tries, extra_nonce, block_hash)) break;
            if (!block_hash.IsNull()) {
                ++height;
                hashes.push_back(block_hash.GetHex());
            }
        }
    } catch (...) {
        keep();
        throw;
    }
    keep();
    return hashes;
}

/** The script a descriptor text pays to; false (with the parser's error) when the
 *  text is no descriptor. */
bool getScriptFromDescriptor(const std::string& descriptor, CScript& script, std::string& error)
{
    FlatSigningProvider key_provider;
    const auto desc = Parse(descriptor, key_provider, error, /*require_checksum=*/false);
    if (!desc) return false;
    if (desc->IsRange()) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Ranged descriptor not accepted. Maybe pass through deriveaddresses first?");
    }
    FlatSigningProvider provider;
    std::vector<CScript> scripts;
    if (!desc->Expand(0, key_provider, scripts, provider)) {
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Cannot derive script without private keys");
    }
    CHECK_NONFATAL(scripts.size() > 0 && scripts.size() <= 4);
    // combo() gives P2PK, P2PKH, then P2WPKH and P2SH-P2WPKH for compressed keys.
    if (scripts.size() == 1) {
        script = scripts.at(0);
    } else if (scripts.size() == 4) {
        script = scripts.at(2);
    } else {
        script = scripts.at(1);
    }
    return true;
}

uint64_t ReadMaxTries(const UniValue& value)
{
    // -1 wraps to the largest budget.
    return value.isNull() ? DEFAULT_MAX_TRIES : static_cast<uint64_t>(static_cast<int64_t>(value.get_int()));
}

const RPCArg& AlgoArg()
{
    static const RPCArg arg{"algo", RPCArg::Type::STR, RPCArg::Default{"sha256d"}, "Mining algorithm: sha256d or randomx."};
    return arg;
}

RPCResult HashesResult()
{
    return RPCResult{RPCResult::Type::ARR, "", "hashes of blocks generated",
                     {
                         {RPCResult::Type::STR_HEX, "", "blockhash"},
                     }};
}

} // namespace

void KeepProducedBlocks(ChainstateManager& chainman)
{
    LOCK(cs_main);
    BlockValidationState state;
    if (!chainman.ActiveChainstate().FlushStateToDisk(state, FlushStateMode::BLOCKS)) {
        LogPrintf("%s: failed to flush state (%s)\n", __func__, state.ToString());
    }
}

RPCHelpMan generatetoaddress()
{
    return RPCHelpMan{
        "generatetoaddress",
        "\nMine blocks immediately to a specified address (before the RPC call returns)\n",
        {
            {"nblocks", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "How many blocks are generated immediately."},
            {"address", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The address to send the newly generated Zelno to."},
            {"maxtries", RPCArg::Type::NUM, RPCArg::Default{1000000}, "How many iterations to try."},
            AlgoArg(),
        },
        HashesResult(),
        RPCExamples{"\nGenerate 11 blocks to myaddress\n" + HelpExampleCli("generatetoaddress", "11 \"myaddress\"") +
                    "If you are using the Zelno Core wallet, you can get a new address to send the newly generated Zelno to with:\n" +
                    HelpExampleCli("getnewaddress", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const int num_blocks = request.params[0].get_int();
            const uint64_t max_tries = ReadMaxTries(request.params[2]);
            const CTxDestination destination = DecodeDestination(request.params[1].get_str());
            if (!IsValidDestination(destination)) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Error: Invalid address");
            const node::NodeContext& node = EnsureAnyNodeContext(request.context);
            const CTxMemPool& mempool = EnsureMemPool(node);
            ChainstateManager& chainman = EnsureChainman(node);
            const CScript coinbase_script = GetScriptForDestination(destination);
            const int algo = ParseMiningAlgo(request.params[3], true, chainman);
            return generateBlocks(chainman, mempool, coinbase_script, num_blocks, max_tries, algo);
        },
    };
}

RPCHelpMan generatetodescriptor()
{
    return RPCHelpMan{
        "generatetodescriptor",
        "\nMine blocks immediately to a specified descriptor (before the RPC call returns)\n",
        {
            {"num_blocks", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "How many blocks are generated immediately."},
            {"descriptor", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The descriptor to send the newly generated Zelno to."},
            {"maxtries", RPCArg::Type::NUM, RPCArg::Default{1000000}, "How many iterations to try."},
            AlgoArg(),
        },
        HashesResult(),
        RPCExamples{"\nGenerate 11 blocks to mydesc\n" + HelpExampleCli("generatetodescriptor", "11 \"mydesc\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const int num_blocks = request.params[0].get_int();
            const uint64_t max_tries = ReadMaxTries(request.params[2]);
            CScript coinbase_script;
            std::string error;
            if (!getScriptFromDescriptor(request.params[1].get_str(), coinbase_script, error)) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, error);
            }
            const node::NodeContext& node = EnsureAnyNodeContext(request.context);
            const CTxMemPool& mempool = EnsureMemPool(node);
            ChainstateManager& chainman = EnsureChainman(node);
            const int algo = ParseMiningAlgo(request.params[3], true, chainman);
            return generateBlocks(chainman, mempool, coinbase_script, num_blocks, max_tries, algo);
        },
    };
}

RPCHelpMan generateblock()
{
    return RPCHelpMan{
        "generateblock",
        "\nMine a block with a set of ordered transactions immediately to a specified address or descriptor (before the RPC call returns)\n",
        {
            {"output", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The address or descriptor to send the newly generated Zelno to."},
            {"transactions", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED,
             "An array of hex strings which are either txids or raw transactions.\n"
             "Txids must reference transactions currently in the mempool.\n"
             "All transactions must be valid and in valid order, otherwise the block will be rejected.",
             {
                 {"rawtx/txid", RPCArg::Type::STR_HEX, RPCArg::Optional::OPTIONAL_NULL, ""},
             }},
            AlgoArg(),
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "hash", "hash of generated block"},
                  }},
        RPCExamples{"\nGenerate a block to myaddress, with txs rawtx and mempool_txid\n" +
                    HelpExampleCli("generateblock", R"("myaddress" '["rawtx", "mempool_txid"]')")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::string address_or_descriptor = request.params[0].get_str();
            CScript coinbase_script;
            std::string error;
            if (!getScriptFromDescriptor(address_or_descriptor, coinbase_script, error)) {
                const CTxDestination destination = DecodeDestination(address_or_descriptor);
                if (!IsValidDestination(destination)) {
                    throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Error: Invalid address or descriptor");
                }
                coinbase_script = GetScriptForDestination(destination);
            }

            const node::NodeContext& node = EnsureAnyNodeContext(request.context);
            const CTxMemPool& mempool = EnsureMemPool(node);

            std::vector<CTransactionRef> txs;
            for (const UniValue& element : request.params[1].get_array().getValues()) {
                const std::string& text = element.get_str();
                uint256 hash;
                if (ParseHashStr(text, hash)) {
                    CTransactionRef tx = mempool.get(hash);
                    if (!tx) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, strprintf("Transaction %s not in mempool.", text));
                    txs.push_back(std::move(tx));
                } else {
                    CMutableTransaction mtx;
                    if (!DecodeHexTx(mtx, text, /*try_no_witness=*/false, /*try_witness=*/true)) {
                        throw JSONRPCError(RPC_DESERIALIZATION_ERROR,
                                           strprintf("Transaction decode failed for %s. Make sure the tx has at least one input.", text));
                    }
                    txs.push_back(MakeTransactionRef(std::move(mtx)));
                }
            }

            const CChainParams chainparams{Params()};
            ChainstateManager& chainman = EnsureChainman(node);
            const int algo = ParseMiningAlgo(request.params[2], true, chainman);

            CBlock block;
            {
                LOCK(cs_main);
                // An empty pool: the block holds only the listed transactions.
                CTxMemPool empty_mempool(/*estimator=*/nullptr, /*check_ratio=*/0, /*stem_pool=*/false);
                std::unique_ptr<CBlockTemplate> tmpl{
                    BlockAssembler(chainman.ActiveChainstate(), empty_mempool, chainparams).CreateNewBlock(coinbase_script, algo)};
                if (!tmpl) throw JSONRPCError(RPC_INTERNAL_ERROR, "Couldn't create new block");
                block = tmpl->block;
            }
            CHECK_NONFATAL(block.vTransactions.size() == 1);
            block.vTransactions.insert(block.vTransactions.end(), txs.begin(), txs.end());
            RegenerateCommitments(block, chainman);

            {
                LOCK(cs_main);
                CChainState& chainstate = chainman.ActiveChainstate();
                CBlockIndex* prev = chainman.m_blockman.LookupBlockIndex(block.hashPrevBlock);
                BlockValidationState state;
                // The tip may have moved since the template was built; the test
                // only holds against the tip.
                if (prev == nullptr || prev != chainstate.m_chain.Tip()) {
                    state.Invalid(BlockValidationResult::BLOCK_MISSING_PREV, "inconclusive-not-best-prevblk");
                } else {
                    TestBlockValidity(state, chainparams, chainstate, block, prev, /*fCheckPOW=*/false,
                                      /*fCheckMerkleRoot=*/false);
                }
                if (!state.IsValid()) {
                    throw JSONRPCError(RPC_VERIFY_ERROR, strprintf("TestBlockValidity failed: %s", state.ToString()));
                }
            }

            uint256 block_hash;
            uint64_t max_tries{DEFAULT_MAX_TRIES};
            unsigned int extra_nonce{0};
            if (!GenerateBlock(chainman, block, max_tries, extra_nonce, block_hash) || block_hash.IsNull()) {
                throw JSONRPCError(RPC_MISC_ERROR, "Failed to make block.");
            }
            KeepProducedBlocks(chainman);
            UniValue obj(UniValue::VOBJ);
            obj.pushKV("hash", block_hash.GetHex());
            return obj;
        },
    };
}

RPCHelpMan generate()
{
    return RPCHelpMan{
        "generate",
        "has been replaced by the -generate cli option. Refer to -help for more information.",
        {},
        RPCResults{{}},
        RPCExamples{""},
        [&](const RPCHelpMan& self, const JSONRPCRequest&) -> UniValue {
            throw JSONRPCError(RPC_METHOD_NOT_FOUND, self.ToString());
        },
    };
}
