// Every registered chain, mining and network command called with fuzzed JSON
// parameters on a regtest node of the genesis block. The network commands see a
// connection manager that was never started and whose network stays off (the
// switch is left out), so nothing is ever dialled, and a ban list in the
// process's data directory. Input: a byte choosing the command, then
// the parameters as JSON text (an array, or any other value given as the only
// parameter). Answers and errors are both fine; nothing may crash. The commands
// that mine until a count or budget is reached are left out: their run time is
// the caller's choice.
#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <net.h>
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
#include <util/strprintf.h>
#include <util/time.h>
#include <validation.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>

#include <algorithm>
#include <cassert>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Stack {
    node::NodeContext node;
    CRPCTable table;
    std::vector<std::string> commands;
};
Stack* g_stack = nullptr;

void Initialize()
{
    fuzz_node::SetUpNode();
    pblocktree = std::make_unique<CBlockTreeDB>(1 << 16, /*fMemory=*/true, /*fWipe=*/true);
    static Stack stack;
    stack.node.mempool = std::make_unique<CTxMemPool>(nullptr, 0);
    stack.node.chainman = std::make_unique<ChainstateManager>();
    {
        LOCK(cs_main);
        CChainState& chainstate = stack.node.chainman->InitializeChainstate(stack.node.mempool.get(), nullptr);
        chainstate.InitCoinsDB(1 << 16, /*in_memory=*/true, /*should_wipe=*/true);
        chainstate.InitCoinsCache(1 << 20);
        assert(chainstate.LoadGenesisBlock());
        BlockValidationState state;
        chainstate.ActivateBestChain(state);
    }
    RegisterBlockchainRPCCommands(stack.table);
    RegisterMiningRPCCommands(stack.table);
    stack.node.addrman = std::make_unique<CAddrMan>(/*deterministic=*/true);
    stack.node.connman = std::make_unique<CConnman>(1, 2, *stack.node.addrman, /*network_active=*/false);
    stack.node.banman = std::make_unique<BanMan>(fuzz_node::DataDir() / "banlist", nullptr, DEFAULT_MISBEHAVING_BANTIME);
    RegisterNetRPCCommands(stack.table);
    const std::vector<std::string> excluded{"generatetoaddress", "generatetodescriptor", "generateblock",
                                            "setnetworkactive"};
    for (const std::string& name : stack.table.listCommands()) {
        if (std::find(excluded.begin(), excluded.end(), name) == excluded.end()) stack.commands.push_back(name);
    }
    std::sort(stack.commands.begin(), stack.commands.end());
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
    g_stack = &stack;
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
        switch (kind % 10) {
        case 0: values.push_back(UniValue()); break;
        case 1: values.push_back(n); break;
        case 2: values.push_back(n % 300 - 2); break;
        case 3: values.push_back(static_cast<double>(n) / 7.0); break;
        case 4: values.push_back(kind & 8 ? "randomx" : "sha256d"); break;
        case 5: values.push_back(Params().GenesisBlock().GetHash().GetHex()); break;
        case 6: values.push_back(std::string(64, "0123456789abcdef"[n & 15])); break;
        case 8: values.push_back(strprintf("10.%d.%d.0/%d", (n >> 8) & 255, n & 255, (n >> 16) % 40)); break;
        case 9: {
            static const char* const words[]{"add", "remove", "onetry", "block-relay-only", "addr-fetch", "IPV4"};
            values.push_back(words[(n & 0x7fffffff) % 6]);
            break;
        }
        default: values.push_back(UniValue(UniValue::VARR)); break;
        }
    }
    return values;
}

} // namespace

FUZZ_TARGET_INIT(rpc_commands, Initialize)
{
    if (buffer.empty()) return;
    SetMockTime(Params().GenesisBlock().GetBlockTime() + 1'000'000);
    JSONRPCRequest request;
    request.method = g_stack->commands[buffer[0] % g_stack->commands.size()];
    UniValue params;
    if (!params.read(std::string(buffer.begin() + 1, buffer.end()))) params = ValuesFrom(buffer.subspan(1));
    if (params.isArray()) {
        request.params = params;
    } else {
        request.params = UniValue(UniValue::VARR);
        request.params.push_back(params);
    }
    request.context = &g_stack->node;
    try {
        (void)g_stack->table.execute(request);
    } catch (const UniValue&) {
    } catch (const std::exception&) {
    }
}
