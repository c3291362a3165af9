// Block templates for either mining algorithm, block proposals and long polls.
// One template is cached for every caller; it is rebuilt when the tip moves, the
// algorithm changes, or the mempool changed and the template is over 5 s old.

#include <rpc/mining/commands.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparams.h>
#include <consensus/consensus.h>
#include <consensus/validation.h>
#include <core_io.h>
#include <deploymentinfo.h>
#include <miner.h>
#include <net.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <pow.h>
#include <primitives/block.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <script/script.h>
#include <serialize.h>
#include <sync.h>
#include <txmempool.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>
#include <versionbits.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

std::string gbt_vb_name(Consensus::DeploymentPos pos)
{
    const VBDeploymentInfo& info = VersionBitsDeploymentInfo[pos];
    std::string name = info.name;
    if (!info.optional_in_template) name.insert(name.begin(), '!');
    return name;
}

UniValue ZLP22ValidationResult(const BlockValidationState& state)
{
    if (state.IsValid()) return NullUniValue;
    if (state.IsError()) throw JSONRPCError(RPC_VERIFY_ERROR, state.ToString());
    if (state.IsInvalid()) {
        const std::string reason = state.GetRejectReason();
        return reason.empty() ? "rejected" : reason;
    }
    return "valid?"; // unreachable: a state is valid, invalid or an error
}

namespace {

// The cached template; read and written under cs_main only.
std::unique_ptr<CBlockTemplate> pblocktemplate;
const CBlockIndex* pindexPrev{nullptr};
int64_t nStart{0};
unsigned int nTransactionsUpdatedLast{0};
int cachedAlgo{-1};

/** The ZLP 23 answer to a proposed block, under cs_main. */
UniValue AnswerProposal(const UniValue& request_obj, ChainstateManager& chainman)
{
    const UniValue& data = find_value(request_obj, "data");
    if (!data.isStr()) throw JSONRPCError(RPC_TYPE_ERROR, "Missing data String key for proposal");
    CBlock block;
    if (!DecodeHexBlk(block, data.get_str())) throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Block decode failed");
    if (const CBlockIndex* known = chainman.m_blockman.LookupBlockIndex(block.GetHash())) {
        if (known->nStatus & BLOCK_FAILED_MASK) return "duplicate-invalid";
        if (known->IsValid(BLOCK_VALID_SCRIPTS)) return "duplicate";
        return "duplicate-inconclusive";
    }
    CChainState& chainstate = chainman.ActiveChainstate();
    CBlockIndex* const tip = chainstate.m_chain.Tip();
    // The validity test holds only against the tip.
    if (!tip || block.hashPrevBlock != tip->GetBlockHash()) return "inconclusive-not-best-prevblk";
    BlockValidationState state;
    TestBlockValidity(state, Params(), chainstate, block, tip, /*fCheckPOW=*/false, /*fCheckMerkleRoot=*/true);
    return ZLP22ValidationResult(state);
}

/** Waits, without cs_main, until the best block is no longer watched or (after
 *  the first minute, every 10 s) the mempool changed since count; false when RPC
 *  stopped meanwhile. */
bool WaitForLongPoll(const uint256& watched, unsigned int count, const CTxMemPool& mempool)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::unique_lock<std::mutex> lock(g_best_block_mutex);
    while (g_best_block == watched && IsRPCRunning()) {
        if (g_best_block_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (mempool.GetTransactionsUpdated() != count) break;
            deadline += std::chrono::seconds(10);
        }
    }
    return IsRPCRunning();
}

UniValue TransactionsOf(const CBlockTemplate& tmpl, bool pre_segwit)
{
    UniValue transactions(UniValue::VARR);
    std::map<uint256, int64_t> index_of;
    int i = 0;
    for (const CTransactionRef& tx : tmpl.block.vTransactions) {
        const uint256 txid = tx->GetHash();
        index_of[txid] = i++;
        if (tx->IsCoinBase()) continue;
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("data", EncodeHexTx(*tx, 0));
        entry.pushKV("txid", txid.GetHex());
        entry.pushKV("hash", tx->GetWitnessHash().GetHex());
        UniValue deps(UniValue::VARR);
        for (const CTxIn& in : tx->vin) {
            const auto it = index_of.find(in.prevout.hash);
            if (it != index_of.end()) deps.push_back(it->second);
        }
        entry.pushKV("depends", deps);
        const int64_t index = i - 1;
        entry.pushKV("fee", tmpl.fees[index]);
        int64_t sigops = tmpl.sigops_costs[index];
        if (pre_segwit) {
            CHECK_NONFATAL(sigops % WITNESS_SCALE_FACTOR == 0);
            sigops /= WITNESS_SCALE_FACTOR;
        }
        entry.pushKV("sigops", sigops);
        const int64_t stripped = static_cast<int64_t>(SerializedSize(*tx, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS));
        entry.pushKV("weight", 3 * stripped + static_cast<int64_t>(SerializedSize(*tx, PROTOCOL_VERSION)));
        transactions.push_back(entry);
    }
    return transactions;
}

} // namespace

RPCHelpMan getblocktemplate()
{
    return RPCHelpMan{
        "getblocktemplate",
        "\nIf the request parameters include a 'mode' key, that is used to explicitly select between the default 'template' request or a 'proposal'.\n"
        "It returns data needed to construct a block to work on.\n"
        "For the full rules, see ZLPs 22, 23, 9, and 145:\n"
        "    zlp-0022.mediawiki\n"
        "    zlp-0023.mediawiki\n"
        "    zlp-0009.mediawiki#getblocktemplate_changes\n"
        "    zlp-0145.mediawiki\n",
        {
            {"template_request", RPCArg::Type::OBJ, RPCArg::Default{UniValue(UniValue::VOBJ)}, "Format of the template",
             {
                 {"mode", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
                  "This must be set to \"template\", \"proposal\" (see ZLP 23), or omitted"},
                 {"capabilities", RPCArg::Type::ARR, RPCArg::Optional::OPTIONAL_NULL, "A list of strings",
                  {
                      {"str", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
                       "client side supported feature, 'longpoll', 'coinbasevalue', 'proposal', 'serverlist', 'workid'"},
                  }},
                 {"rules", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED, "A list of strings",
                  {
                      {"segwit", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "(literal) indicates client side segwit support"},
                      {"str", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL, "other client side supported softfork deployment"},
                  }},
             },
             "\"template_request\""},
            {"algo", RPCArg::Type::STR, RPCArg::Default{"sha256d"}, "Mining algorithm: sha256d or randomx."},
        },
        {
            RPCResult{"If the proposal was accepted with mode=='proposal'", RPCResult::Type::NULL_VALUE, "", ""},
            RPCResult{"If the proposal was not accepted with mode=='proposal'", RPCResult::Type::STR, "", "According to ZLP22"},
            RPCResult{"Otherwise", RPCResult::Type::OBJ, "", "",
                      {
                          {RPCResult::Type::NUM, "version", "The preferred block version"},
                          {RPCResult::Type::ARR, "rules", "specific block rules that are to be enforced",
                           {{RPCResult::Type::STR, "", "name of a rule the client must understand to some extent; see ZLP 9 for format"}}},
                          {RPCResult::Type::OBJ_ANY_KEYS, "vbavailable", "set of pending, supported versionbit (ZLP 9) softfork deployments",
                           {{RPCResult::Type::NUM, "rulename", "identifies the bit number as indicating acceptance and readiness for the named softfork rule"}}},
                          {RPCResult::Type::NUM, "vbrequired", "bit mask of versionbits the server requires set in submissions"},
                          {RPCResult::Type::STR, "previousblockhash", "The hash of current highest block"},
                          {RPCResult::Type::ARR, "transactions", "contents of non-coinbase transactions that should be included in the next block",
                           {
                               {RPCResult::Type::OBJ, "", "",
                                {
                                    {RPCResult::Type::STR_HEX, "data", "transaction data encoded in hexadecimal (byte-for-byte)"},
                                    {RPCResult::Type::STR_HEX, "txid", "transaction id encoded in little-endian hexadecimal"},
                                    {RPCResult::Type::STR_HEX, "hash", "hash encoded in little-endian hexadecimal (including witness data)"},
                                    {RPCResult::Type::ARR, "depends", "array of numbers",
                                     {{RPCResult::Type::NUM, "", "transactions before this one (by 1-based index in 'transactions' list) that must be present in the final block if this one is"}}},
                                    {RPCResult::Type::NUM, "fee", "difference in value between transaction inputs and outputs (in zelnits); for coinbase transactions, this is a negative Number of the total collected block fees (ie, not including the block subsidy); if key is not present, fee is unknown and clients MUST NOT assume there isn't one"},
                                    {RPCResult::Type::NUM, "sigops", "total SigOps cost, as counted for purposes of block limits; if key is not present, sigop cost is unknown and clients MUST NOT assume it is zero"},
                                    {RPCResult::Type::NUM, "weight", "total transaction weight, as counted for purposes of block limits"},
                                }},
                           }},
                          {RPCResult::Type::OBJ_ANY_KEYS, "coinbaseaux", "data that should be included in the coinbase's scriptSig content",
                           {{RPCResult::Type::STR_HEX, "key", "values must be in the coinbase (keys may be ignored)"}}},
                          {RPCResult::Type::NUM, "coinbasevalue", "maximum allowable input to coinbase transaction, including the generation award and transaction fees (in zelnits)"},
                          {RPCResult::Type::STR, "longpollid", "an id to include with a request to longpoll on an update to this template"},
                          {RPCResult::Type::STR, "target", "The hash target"},
                          {RPCResult::Type::TIMESTAMP, "mintime", "The minimum timestamp appropriate for the next block time, expressed in " + UNIX_EPOCH_TIME},
                          {RPCResult::Type::ARR, "mutable", "list of ways the block template may be changed",
                           {{RPCResult::Type::STR, "value", "A way the block template may be changed, e.g. 'time', 'transactions', 'prevblock'"}}},
                          {RPCResult::Type::STR_HEX, "noncerange", "A range of valid nonces"},
                          {RPCResult::Type::NUM, "sigoplimit", "limit of sigops in blocks"},
                          {RPCResult::Type::NUM, "sizelimit", "limit of block size"},
                          {RPCResult::Type::NUM, "weightlimit", "limit of block weight"},
                          {RPCResult::Type::TIMESTAMP, "curtime", "current timestamp in " + UNIX_EPOCH_TIME},
                          {RPCResult::Type::STR, "bits", "compressed target of next block"},
                          {RPCResult::Type::NUM, "height", "The height of the next block"},
                          {RPCResult::Type::NUM, "pow_algo_id", "Mining algorithm id: 0 for SHA256D, 1 for RandomX"},
                          {RPCResult::Type::STR, "pow_algo", "Mining algorithm name: sha256d or randomx"},
                          {RPCResult::Type::NUM, "randomx_seed_height", /*optional=*/true, "Height of the block used as the RandomX seed source"},
                          {RPCResult::Type::STR_HEX, "randomx_seed", /*optional=*/true, "RandomX seed key in raw uint256 byte order"},
                          {RPCResult::Type::STR_HEX, "default_witness_commitment", /*optional=*/true, "a valid witness commitment for the unmodified block template"},
                      }},
        },
        RPCExamples{HelpExampleCli("getblocktemplate", "'{\"rules\": [\"segwit\"]}'") +
                    HelpExampleRpc("getblocktemplate", "{\"rules\": [\"segwit\"]}")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            node::NodeContext& node = EnsureAnyNodeContext(request.context);
            ChainstateManager& chainman = EnsureChainman(node);
            WAIT_LOCK(cs_main, main_lock);
            const CChainParams& chainparams = Params();
            const Consensus::Params& consensus = chainparams.GetConsensus();

            const int algo = ParseMiningAlgo(request.params[1], /*need_active=*/true, chainman);

            std::string mode = "template";
            UniValue lpval = NullUniValue;
            std::set<std::string> client_rules;
            if (!request.params[0].isNull()) {
                const UniValue& oparam = request.params[0].get_obj();
                const UniValue& modeval = find_value(oparam, "mode");
                if (modeval.isStr()) {
                    mode = modeval.get_str();
                } else if (!modeval.isNull()) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid mode");
                }
                lpval = find_value(oparam, "longpollid");
                if (mode == "proposal") return AnswerProposal(oparam, chainman);
                const UniValue& rules = find_value(oparam, "rules");
                if (rules.isArray()) {
                    for (const UniValue& rule : rules.getValues()) client_rules.insert(rule.get_str());
                }
            }
            if (mode != "template") throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid mode");

            CChainState& chainstate = chainman.ActiveChainstate();
            if (!chainparams.IsTestChain()) {
                const CConnman& connman = EnsureConnman(node);
                if (connman.GetNodeCount(ConnectionDirection::Both) == 0) {
                    throw JSONRPCError(RPC_CLIENT_NOT_CONNECTED, "Zelno Core is not connected!");
                }
                if (chainstate.IsInitialBlockDownload()) {
                    throw JSONRPCError(RPC_CLIENT_IN_INITIAL_DOWNLOAD,
                                       "Zelno Core is in initial sync and waiting for blocks...");
                }
            }
            const CTxMemPool& mempool = EnsureMemPool(node);

            if (!lpval.isNull()) {
                uint256 watched;
                unsigned int count;
                if (lpval.isStr()) {
                    const std::string& lpstr = lpval.get_str();
                    watched = ParseHashV(lpstr.substr(0, 64), "longpollid");
                    count = static_cast<unsigned int>(atoi64(lpstr.size() > 64 ? lpstr.substr(64) : std::string()));
                } else {
                    watched = chainstate.m_chain.Tip()->GetBlockHash();
                    count = nTransactionsUpdatedLast;
                }
                main_lock.unlock();
                const bool running = WaitForLongPoll(watched, count, mempool);
                main_lock.lock();
                if (!running || !IsRPCRunning()) throw JSONRPCError(RPC_CLIENT_NOT_CONNECTED, "Shutting down");
            }

            if (consensus.fSignet && !client_rules.count("signet")) {
                throw JSONRPCError(RPC_INVALID_PARAMETER,
                                   "getblocktemplate must be called with the signet rule set (call with {\"rules\": [\"segwit\", \"signet\"]})");
            }
            if (!client_rules.count("segwit")) {
                throw JSONRPCError(RPC_INVALID_PARAMETER,
                                   "getblocktemplate must be called with the segwit rule set (call with {\"rules\": [\"segwit\"]})");
            }

            const CBlockIndex* const tip = chainstate.m_chain.Tip();
            if (pindexPrev != tip || cachedAlgo != algo ||
                (mempool.GetTransactionsUpdated() != nTransactionsUpdatedLast && GetTime() - nStart > 5)) {
                // A failed build leaves no template behind, so the next call builds again.
                pindexPrev = nullptr;
                nTransactionsUpdatedLast = mempool.GetTransactionsUpdated();
                const CBlockIndex* const noted_tip = tip;
                nStart = GetTime();
                pblocktemplate = BlockAssembler(chainstate, mempool, chainparams).CreateNewBlock(CScript() << OP_1, algo);
                if (!pblocktemplate) throw JSONRPCError(RPC_OUT_OF_MEMORY, "Out of memory");
                pindexPrev = noted_tip;
                cachedAlgo = algo;
            }
            CHECK_NONFATAL(pindexPrev);
            CBlock& block = pblocktemplate->block;

            UpdateTime(&block, consensus, pindexPrev, algo);
            block.nNonce = 0;
            const int next_height = pindexPrev->nHeight + 1;
            const bool pre_segwit = next_height < consensus.nSegwitHeight;

            const UniValue transactions = TransactionsOf(*pblocktemplate, pre_segwit);
            arith_uint256 target;
            target.SetCompact(block.nBits);

            UniValue rules(UniValue::VARR);
            rules.push_back("csv");
            if (!pre_segwit) rules.push_back("!segwit");
            if (consensus.fSignet) rules.push_back("!signet");
            UniValue vbavailable(UniValue::VOBJ);
            for (int i = 0; i < Consensus::MAX_VERSION_BITS_DEPLOYMENTS; ++i) {
                const auto pos = static_cast<Consensus::DeploymentPos>(i);
                const VBDeploymentInfo& info = VersionBitsDeploymentInfo[pos];
                const uint32_t mask = VersionBitsCache::Mask(consensus, pos);
                switch (g_versionbitscache.State(pindexPrev, consensus, pos)) {
                case ThresholdState::DEFINED:
                case ThresholdState::FAILED:
                    break;
                case ThresholdState::LOCKED_IN:
                    block.nVersion |= mask;
                    [[fallthrough]];
                case ThresholdState::STARTED:
                    vbavailable.pushKV(gbt_vb_name(pos), consensus.deployments[pos].bit);
                    if (!client_rules.count(info.name) && !info.optional_in_template) block.nVersion &= ~mask;
                    break;
                case ThresholdState::ACTIVE:
                    rules.push_back(gbt_vb_name(pos));
                    if (!client_rules.count(info.name) && !info.optional_in_template) {
                        throw JSONRPCError(RPC_INVALID_PARAMETER,
                                           strprintf("Support for '%s' rule requires explicit client support", info.name));
                    }
                    break;
                }
            }

            UniValue result(UniValue::VOBJ);
            UniValue capabilities(UniValue::VARR);
            capabilities.push_back("proposal");
            result.pushKV("capabilities", capabilities);
            result.pushKV("version", block.nVersion);
            result.pushKV("rules", rules);
            result.pushKV("vbavailable", vbavailable);
            result.pushKV("vbrequired", 0);
            result.pushKV("previousblockhash", block.hashPrevBlock.GetHex());
            result.pushKV("transactions", transactions);
            result.pushKV("coinbaseaux", UniValue(UniValue::VOBJ));
            result.pushKV("coinbasevalue", block.vTransactions[0]->vout[0].nValue);
            result.pushKV("longpollid", tip->GetBlockHash().GetHex() + std::to_string(nTransactionsUpdatedLast));
            result.pushKV("target", target.GetHex());
            result.pushKV("mintime", pindexPrev->GetMedianTimePast() + 1);
            UniValue mutable_fields(UniValue::VARR);
            for (const char* field : {"time", "transactions", "prevblock"}) mutable_fields.push_back(field);
            result.pushKV("mutable", mutable_fields);
            result.pushKV("noncerange", "00000000ffffffff");
            result.pushKV("sigoplimit", pre_segwit ? MAX_BLOCK_SIGOPS_COST / WITNESS_SCALE_FACTOR : MAX_BLOCK_SIGOPS_COST);
            result.pushKV("sizelimit", static_cast<int64_t>(pre_segwit ? MAX_BLOCK_SERIALIZED_SIZE / WITNESS_SCALE_FACTOR : MAX_BLOCK_SERIALIZED_SIZE));
            if (!pre_segwit) result.pushKV("weightlimit", static_cast<int64_t>(MAX_BLOCK_WEIGHT));
            result.pushKV("curtime", block.GetBlockTime());
            result.pushKV("bits", strprintf("%08x", block.nBits));
            result.pushKV("height", next_height);
            result.pushKV("pow_algo_id", algo);
            result.pushKV("pow_algo", algo == ALGO_RANDOMX ? "randomx" : "sha256d");
            if (algo == ALGO_RANDOMX) {
                uint256 seed;
                if (!GetRandomXSeed(pindexPrev, next_height, consensus, seed)) {
                    throw JSONRPCError(RPC_INTERNAL_ERROR, "Failed to resolve RandomX seed");
                }
                result.pushKV("randomx_seed_height", GetRandomXSeedHeight(next_height, consensus));
                result.pushKV("randomx_seed", HexStr(seed));
            }
            if (consensus.fSignet) result.pushKV("signet_challenge", HexStr(consensus.signet_challenge));
            if (!pblocktemplate->coinbase_commitment.empty()) {
                result.pushKV("default_witness_commitment", HexStr(pblocktemplate->coinbase_commitment));
            }
            return result;
        },
    };
}
