// Every registered chain and mining command called with fuzzed JSON parameters on
// a regtest node of the genesis block. Input: a byte choosing the command, then
// the parameters as JSON text (an array, or any other value given as the only
// parameter), or else values drawn from the bytes, among them hex blocks and
// headers to submit and propose. Answers and errors are both fine; nothing may crash. The commands
// that mine until a count or budget is reached are left out: their run time is
// the caller's choice.
#include <chainparams.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <rpc/blockchain.h>
#include <rpc/mining.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <scheduler.h>
#include <sync.h>
#include <txdb.h>
#include <txmempool.h>
#include <univalue.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>
#include <util/time.h>
#include <validation.h>
#include <validationinterface.h>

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
    CScheduler scheduler; // never serviced: queued events just wait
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
    // Block submission listens for the verdict on its block.
    GetMainSignals().RegisterBackgroundSignalScheduler(stack.scheduler);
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
    const std::vector<std::string> excluded{"generatetoaddress", "generatetodescriptor", "generateblock"};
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
        case 7: values.push_back(UniValue(UniValue::VARR)); break;
        case 8: {
            // Hex of the next bytes, as submitted blocks and headers.
            const size_t take = std::min<size_t>(static_cast<uint32_t>(n) % 512, bytes.size() - pos);
            values.push_back(HexStr(bytes.subspan(pos, take)));
            pos += take;
            break;
        }
        default: {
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
