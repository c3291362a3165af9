// Every registered wallet command called with fuzzed JSON parameters on a
// descriptor wallet over an in-memory database, attached through the node's chain
// interface to the regtest chain of node_stack.h (so handlers that ask the chain
// find one). The target walks the wallet command table, so commands join it as
// they are registered. Input: a byte choosing the command (or "#", its name and a
// space), a byte choosing the request path, then the parameters as JSON text (an
// array, or any other value given as the only parameter), or else values drawn
// from the bytes: addresses, labels, txids, block hashes, output types, wallet
// names, amounts and objects of the kinds the commands take. Answers and errors
// are both fine; nothing may crash.
//
// Left out: the commands that read or write a file at a path the caller names,
// and those whose run time is the caller's choice (a key-pool size, a range) or a
// key derivation calibrated to take a tenth of a second. Wallets an input creates
// or loads are unloaded after it (their files stay in the scratch directory), also
// one it creates under the target's wallet's name, and the target's wallet is made
// again when an input unloaded it. Every wallet is unloaded at exit, before the
// chain goes: a wallet still listed then keeps itself alive through its chain
// notifications, a leak.
#include <chainparams.h>
#include <interfaces/chain.h>
#include <key_io.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/standard.h>
#include <univalue.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/rpcwallet.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/node_stack.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string WALLET_NAME = "fuzz";

struct Stack {
    fuzz_node::ChainStack chain;
    std::unique_ptr<interfaces::Chain> chain_interface;
    wallet::WalletContext context;
    /** The table's records of the commands fuzzed, by name. */
    std::vector<const CRPCCommand*> commands;
    /** Addresses of the wallet (one per output type it gives) and a foreign one. */
    std::vector<std::string> addresses;
    std::vector<std::string> hashes;
};
Stack* g_stack = nullptr;
/** The target's wallet while it is loaded; not a share of it, as an unloadwallet
 *  waits for every holder to let go. */
std::weak_ptr<wallet::CWallet> g_own_wallet;

/** The target's wallet, made when it is not loaded (an input unloaded it). */
std::shared_ptr<wallet::CWallet> EnsureWallet()
{
    if (std::shared_ptr<wallet::CWallet> w = g_own_wallet.lock()) return w;
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    std::shared_ptr<wallet::CWallet> w = wallet::CWallet::Create(
        g_stack->chain_interface.get(), WALLET_NAME, wallet::CreateMockWalletDatabase(),
        wallet::WALLET_FLAG_DESCRIPTORS, error, warnings);
    assert(w);
    assert(wallet::AddWallet(w));
    w->postInitProcess();
    g_own_wallet = w;
    return w;
}

/** Unloads every listed wallet but keep, last loaded first. */
void UnloadAllBut(const wallet::CWallet* keep)
{
    std::vector<std::shared_ptr<wallet::CWallet>> wallets = wallet::GetWallets();
    while (!wallets.empty()) {
        std::shared_ptr<wallet::CWallet> w = std::move(wallets.back());
        wallets.pop_back();
        if (w.get() == keep) continue;
        wallet::RemoveWallet(w, std::nullopt);
        wallet::UnloadWallet(std::move(w));
    }
}

void Initialize()
{
    fuzz_node::SetUpNode();
    // Small key pools: every new wallet and address derives few keys.
    gArgs.ForceSetArg("-keypool", "1");
    gArgs.ForceSetArg("-unsafesqlitesync", "1");
    static Stack stack;
    stack.chain_interface = interfaces::MakeChain(stack.chain.node);
    stack.context.chain = stack.chain_interface.get();
    stack.context.args = &gArgs;
    for (const CBlockIndex* entry : stack.chain.blocks) stack.hashes.push_back(entry->GetBlockHash().GetHex());
    g_stack = &stack;
    // Registered after the stack is made, so it runs before the stack goes.
    std::atexit([] { UnloadAllBut(nullptr); });

    const std::vector<std::string> excluded{
        // A file at the caller's path: written, or read to its end.
        "backupwallet", "dumpwallet", "importwallet",
        // A calibrated key derivation per call.
        "encryptwallet", "walletpassphrase", "walletpassphrasechange",
        // Work as large as an argument says.
        "keypoolrefill", "importdescriptors", "importmulti",
    };
    for (const CRPCCommand& c : wallet::GetWalletRPCCommands()) {
        if (std::find(excluded.begin(), excluded.end(), c.name) == excluded.end()) stack.commands.push_back(&c);
    }
    assert(!stack.commands.empty());

    const std::shared_ptr<wallet::CWallet> w = EnsureWallet();
    for (const OutputType type : {OutputType::BECH32, OutputType::P2SH_SEGWIT, OutputType::LEGACY,
                                  OutputType::MLDSA, OutputType::SLHDSA}) {
        CTxDestination dest;
        std::string error;
        if (w->GetNewDestination(type, "fuzz", dest, error)) stack.addresses.push_back(EncodeDestination(dest));
    }
    stack.addresses.push_back(EncodeDestination(WitnessV0KeyHash(uint160())));
    stack.addresses.push_back("notanaddress");
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
}

/** Random bytes rarely read as JSON: they also pick values of the kinds the
 *  wallet commands take. */
UniValue ValuesFrom(FuzzBufferType bytes)
{
    UniValue values(UniValue::VARR);
    size_t pos = 0;
    auto byte = [&]() -> uint8_t { return pos < bytes.size() ? bytes[pos++] : 0; };
    while (pos < bytes.size() && values.size() < 8) {
        const uint8_t kind = byte();
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n = (n << 8) | byte();
        const std::string& address = g_stack->addresses[n % g_stack->addresses.size()];
        switch (kind % 16) {
        case 0: values.push_back(UniValue()); break;
        case 1: values.push_back(static_cast<int64_t>(static_cast<int32_t>(n))); break;
        case 2: values.push_back(static_cast<int64_t>(n % 120) - 2); break;
        case 3: values.push_back(static_cast<double>(n % 100000000) / 1e6); break;
        case 4: values.push_back(UniValue((n & 1) != 0)); break;
        case 5: values.push_back(address); break;
        case 6: values.push_back(std::array{"", "*", "fuzz", "other label", "\xff\xfe"}[n % 5]); break;
        case 7: values.push_back(g_stack->hashes[n % g_stack->hashes.size()]); break;
        case 8: values.push_back(std::string(64, "0123456789abcdef"[n & 15])); break;
        case 9: values.push_back(std::array{"bech32", "legacy", "p2sh-segwit", "bech32m", "mldsa", "slhdsa",
                                            "unknown"}[n % 7]);
            break;
        case 10: values.push_back(std::array{"fuzz", "", "w1", "sub/w2", "../x", "/abs", "a//b"}[n % 7]); break;
        case 11: {
            // An amounts object, as the sending commands take it.
            UniValue amounts(UniValue::VOBJ);
            amounts.pushKV(address, static_cast<double>(n % 5000) / 100.0);
            values.push_back(amounts);
            break;
        }
        case 12: {
            UniValue list(UniValue::VARR);
            list.push_back(address);
            if (n & 1) list.push_back(g_stack->hashes[n % g_stack->hashes.size()]);
            values.push_back(list);
            break;
        }
        case 13: {
            // Hex of the next bytes: raw transactions, PSBTs, scripts.
            const size_t take = std::min<size_t>(n % 256, bytes.size() - pos);
            values.push_back(HexStr(bytes.subspan(pos, take)));
            pos += take;
            break;
        }
        case 14: values.push_back(std::array{"avoid_reuse", "disable_private_keys", "blank", "unknown_flag"}[n % 4]); break;
        default: values.push_back(UniValue(UniValue::VOBJ)); break;
        }
    }
    return values;
}

} // namespace

FUZZ_TARGET_INIT(wallet_rpc, Initialize)
{
    if (buffer.size() < 2) return;
    SetMockTime(Params().GenesisBlock().GetBlockTime() + 1'000'000);
    EnsureWallet();
    JSONRPCRequest request;
    size_t skip = 2;
    if (buffer[0] == '#') {
        // A command named in full, so that seeds keep their meaning when commands come and go.
        const auto space = std::find(buffer.begin(), buffer.end(), ' ');
        request.method.assign(buffer.begin() + 1, space);
        if (space == buffer.end() || space + 1 == buffer.end()) return;
        skip = space - buffer.begin() + 2;
    } else {
        request.method = g_stack->commands[buffer[0] % g_stack->commands.size()]->name;
    }
    const CRPCCommand* command = nullptr;
    for (const CRPCCommand* c : g_stack->commands) {
        if (c->name == request.method) command = c;
    }
    if (!command) return;
    static const std::array<std::string, 5> paths{"/", "/wallet/" + WALLET_NAME, "/wallet/", "/wallet/w1",
                                                  "/wallet/fuzz%00x"};
    request.uri = paths[buffer[skip - 1] % paths.size()];
    const FuzzBufferType rest = buffer.subspan(skip);
    UniValue params;
    if (!params.read(std::string(rest.begin(), rest.end()))) params = ValuesFrom(rest);
    if (params.isArray()) {
        request.params = params;
    } else {
        request.params = UniValue(UniValue::VARR);
        request.params.push_back(params);
    }
    request.context = &g_stack->context;
    try {
        UniValue result;
        (void)command->handler(request, result, /*last_handler=*/true);
    } catch (const UniValue&) {
    } catch (const std::exception&) {
    }
    UnloadAllBut(g_own_wallet.lock().get());
}
