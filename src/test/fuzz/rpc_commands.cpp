// Every registered chain, mining and network command called with fuzzed JSON
// parameters on a regtest node of the genesis block. The network commands see a
// connection manager that was never started and whose network stays off (the
// switch is left out), so nothing is ever dialled, and a ban list in the
// process's data directory. Input: a byte choosing the command (or "#", its name
// and a space), then the parameters as JSON text (an array, or any other value given as the only
// parameter), or else values drawn from the bytes, among them hex blocks and
// headers to submit and propose, scan objects and output indexes. Answers and
// errors are both fine; nothing may crash. The commands
// that mine until a count or budget is reached are left out: their run time is
// the caller's choice. The chain is a throw-away one of three blocks and a rival
// tip: what invalidateblock, reconsiderblock and preciousblock change is undone
// after each input (failure flags, and the sequence ids and precious counters
// that decide between the tip and its rival), and pruneblockchain runs in prune
// mode on a chain too short to prune.
#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <consensus/block_check.h>
#include <net.h>
#include <node/blockstorage.h>
#include <policy/fees.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <rpc/blockchain.h>
#include <rpc/mining.h>
#include <rpc/net.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <sync.h>
#include <txdb.h>
#include <txmempool.h>
#include <univalue.h>
#include <streams.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <version.h>
#include <util/time.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/node_stack.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Stack {
    fuzz_node::ChainStack chain;
    CRPCTable table;
    std::vector<std::string> commands;
    /** The genesis block, the three blocks on it and the rival of the third. */
    std::vector<std::string> hashes;
    /** Their sequence ids as they arrived: the tip's is below its rival's. */
    std::vector<int32_t> sequence_ids;
};
Stack* g_stack = nullptr;

void Initialize()
{
    fuzz_node::SetUpNode();
    static Stack stack;
    node::NodeContext& node = stack.chain.node;
    for (const CBlockIndex* entry : stack.chain.blocks) {
        stack.hashes.push_back(entry->GetBlockHash().GetHex());
        stack.sequence_ids.push_back(WITH_LOCK(cs_main, return entry->nSequenceId));
    }
    node.fee_estimator = std::make_unique<CBlockPolicyEstimator>(fuzz_node::DataDir() / "fee_estimates.dat");
    RegisterBlockchainRPCCommands(stack.table);
    RegisterMiningRPCCommands(stack.table);
    // The network is never started and stays off: nothing is dialled.
    node.addrman = std::make_unique<CAddrMan>(/*deterministic=*/true);
    node.connman = std::make_unique<CConnman>(1, 2, *node.addrman, /*network_active=*/false);
    node.banman = std::make_unique<BanMan>(fuzz_node::DataDir() / "banlist", nullptr, DEFAULT_MISBEHAVING_BANTIME);
    RegisterNetRPCCommands(stack.table);
    // dumptxoutset writes a file wherever its argument points; stop's hidden
    // argument sleeps for as many milliseconds as it says.
    const std::vector<std::string> excluded{"generatetoaddress", "generatetodescriptor", "generateblock",
                                            "dumptxoutset", "stop", "setnetworkactive"};
    for (const std::string& name : stack.table.listCommands()) {
        if (std::find(excluded.begin(), excluded.end(), name) == excluded.end()) stack.commands.push_back(name);
    }
    std::sort(stack.commands.begin(), stack.commands.end());
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
    g_stack = &stack;
}

/** A scan object of scantxoutset: a descriptor text (unranged, so a large
 *  range costs nothing), or an object with a range of several forms. */
UniValue ScanObject(int32_t n)
{
    static const char* const descriptors[]{
        "raw(51)", "addr(zlnrt1qw508d6qejxtdg4y5r3zarvary0c5xw7kyagtrm)", "raw(zz)", "pkh(nokey)",
        "combo(0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798)", "",
    };
    const std::string desc = descriptors[(n & 0x7fff) % 6];
    switch ((n >> 16) & 7) {
    case 0: return desc;
    case 1: return UniValue(static_cast<int64_t>(n));
    default: {
        UniValue o(UniValue::VOBJ);
        if (n & 0x10000000) o.pushKV("desc", desc);
        const int64_t a = (n >> 8) % 2000000 - 5, b = n % 2000000 - 5;
        switch ((n >> 19) & 3) {
        case 0: break;
        case 1: o.pushKV("range", a); break;
        case 2: {
            UniValue r(UniValue::VARR);
            r.push_back(a);
            r.push_back(b);
            o.pushKV("range", r);
            break;
        }
        default: o.pushKV("range", "[1,2]"); break;
        }
        return o;
    }
    }
}

UniValue ScanObjects(int32_t n)
{
    UniValue a(UniValue::VARR);
    // Unsigned arithmetic: the mix wraps where signed arithmetic would overflow.
    for (uint32_t i = 0; i < static_cast<uint32_t>(n & 3); ++i) a.push_back(ScanObject(static_cast<int32_t>(static_cast<uint32_t>(n) * 31 + i * 7919)));
    return a;
}

/** Random bytes rarely read as JSON: they also pick values of the kinds the
 *  commands take. */
UniValue ValuesFrom(FuzzBufferType bytes)
{
    UniValue values(UniValue::VARR);
    size_t pos = 0;
    auto byte = [&]() -> uint8_t { return pos < bytes.size() ? bytes[pos++] : 0; };
    while (pos < bytes.size() && values.size() < 6) {
        const uint8_t kind = byte();
        int32_t n = 0;
        for (int i = 0; i < 4; ++i) n = (n << 8) | byte();
        switch (kind % 15) {
        case 0: values.push_back(UniValue()); break;
        case 1: values.push_back(n); break;
        case 2: values.push_back(n % 300 - 2); break;
        case 3: values.push_back(static_cast<double>(n) / 7.0); break;
        case 4: values.push_back(kind & 8 ? "randomx" : "sha256d"); break;
        case 5: values.push_back(g_stack->hashes[static_cast<uint32_t>(n) % g_stack->hashes.size()]); break;
        case 6: values.push_back(std::string(64, "0123456789abcdef"[n & 15])); break;
        case 7: values.push_back(UniValue(UniValue::VARR)); break;
        case 8: {
            // Hex of the next bytes, as submitted blocks and headers.
            const size_t take = std::min<size_t>(static_cast<uint32_t>(n) % 512, bytes.size() - pos);
            values.push_back(HexStr(bytes.subspan(pos, take)));
            pos += take;
            break;
        }
        case 9: {
            // The genesis block with one byte changed: whole, as its header, or proposed.
            CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
            stream << Params().GenesisBlock();
            std::string raw = stream.str();
            raw[static_cast<uint32_t>(n) % raw.size()] ^= static_cast<char>(n >> 24);
            std::string hex = HexStr(MakeUCharSpan(raw));
            if (kind & 32) hex.resize(160);
            if (kind & 16) {
                UniValue proposal(UniValue::VOBJ);
                proposal.pushKV("mode", "proposal");
                proposal.pushKV("data", hex);
                values.push_back(proposal);
            } else {
                values.push_back(hex);
            }
            break;
        }
        case 10: values.push_back(std::array{"start", "status", "abort", "stop"}[n & 3]); break;
        case 11: values.push_back(ScanObjects(n)); break;
        case 12: values.push_back(ScanObject(n)); break;
        case 13: values.push_back(n & 1 ? UniValue(n % 3 == 0) : UniValue(static_cast<int64_t>(n) - 2)); break;
        case 14: values.push_back(strprintf("10.%d.%d.0/%d", (n >> 8) & 255, n & 255, (n >> 16) % 40)); break;
        default: {
            static const char* const words[]{"add", "remove", "onetry", "block-relay-only", "addr-fetch", "IPV4"};
            values.push_back(words[(n & 0x7fffffff) % 6]);
            break;
        }
        }
    }
    return values;
}

/** Back to the chain every input starts from, whatever the input made of it:
 *  no failure flags, the sequence ids of the blocks' arrival and the precious
 *  counters as a node starts with them. A precious call of its own would not do:
 *  after an invalidation it notes the lowered tip's work, so the next one starts
 *  again at -1 and loses to a rival made precious before (as it should). */
void ResetChain()
{
    CChainState& chainstate = g_stack->chain.node.chainman->ActiveChainstate();
    {
        LOCK(cs_main);
        chainstate.ResetBlockFailureFlags(chainstate.m_chain.Genesis());
        for (size_t i = 0; i < g_stack->chain.blocks.size(); ++i) {
            auto* entry = const_cast<CBlockIndex*>(g_stack->chain.blocks[i]);
            // Out of the candidates before its key changes.
            chainstate.setBlockIndexCandidates.erase(entry);
            entry->nSequenceId = g_stack->sequence_ids[i];
        }
        chainstate.m_next_reverse_sequence_id = -1;
        chainstate.m_last_precious_work = arith_uint256{};
        for (const CBlockIndex* block : g_stack->chain.blocks) {
            auto* entry = const_cast<CBlockIndex*>(block);
            if (entry->IsValid(BLOCK_VALID_TRANSACTIONS) && entry->HaveTxsDownloaded() &&
                !CBlockIndexWorkComparator()(entry, chainstate.m_chain.Tip())) {
                chainstate.setBlockIndexCandidates.insert(entry);
            }
        }
    }
    BlockValidationState state;
    chainstate.ActivateBestChain(state);
    assert(WITH_LOCK(cs_main, return chainstate.m_chain.Tip();) == g_stack->chain.tip);
}

} // namespace

FUZZ_TARGET_INIT(rpc_commands, Initialize)
{
    if (buffer.empty()) return;
    SetMockTime(Params().GenesisBlock().GetBlockTime() + 1'000'000);
    JSONRPCRequest request;
    size_t skip = 1;
    if (buffer[0] == '#') {
        // A command named in full, so that seeds keep their meaning when commands come and go.
        const auto space = std::find(buffer.begin(), buffer.end(), ' ');
        request.method.assign(buffer.begin() + 1, space);
        if (std::find(g_stack->commands.begin(), g_stack->commands.end(), request.method) == g_stack->commands.end()) return;
        skip = std::min<size_t>(space - buffer.begin() + 1, buffer.size());
    } else {
        request.method = g_stack->commands[buffer[0] % g_stack->commands.size()];
    }
    const FuzzBufferType rest = buffer.subspan(skip);
    UniValue params;
    if (!params.read(std::string(rest.begin(), rest.end()))) params = ValuesFrom(rest);
    if (params.isArray()) {
        request.params = params;
    } else {
        request.params = UniValue(UniValue::VARR);
        request.params.push_back(params);
    }
    request.context = &g_stack->chain.node;
    // Pruning runs its checks, on a chain too short to prune anything.
    node::fPruneMode = request.method == "pruneblockchain";
    try {
        (void)g_stack->table.execute(request);
    } catch (const UniValue&) {
    } catch (const std::exception&) {
    }
    node::fPruneMode = false;
    if (request.method == "invalidateblock" || request.method == "reconsiderblock" || request.method == "preciousblock") {
        ResetChain();
    }
}
