// Arbitrary messages from one connected peer through the peer manager's message
// loop and send turn, on a regtest chain state of the genesis block alone.
//
// Input: a byte choosing the connection type, a byte choosing how far the
// handshake has gone before (none, version, verack) and the addr permission,
// then records of [type length][type][payload length, 2 bytes LE][payload]. The
// peer may be dropped or discouraged but nothing may crash, and once it is gone
// every per-peer record and counter of the peer manager is back to zero.
#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <net.h>
#include <net_processing.h>
#include <net_processing/impl.h>
#include <netbase.h>
#include <netmessagemaker.h>
#include <scheduler.h>
#include <streams.h>
#include <txdb.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>

#include <cassert>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Stack {
    ChainstateManager chainman;
    CTxMemPool mempool{nullptr, 0};
    CTxMemPool stempool{nullptr, 0};
    CAddrMan addrman{/*deterministic=*/true};
    std::unique_ptr<BanMan> banman;
    std::unique_ptr<CConnman> connman;
    CScheduler scheduler; // never serviced
    std::unique_ptr<PeerManager> peerman;
};

Stack* g_stack = nullptr;

void Initialize()
{
    fuzz_node::SetUpNode();
    pblocktree = std::make_unique<CBlockTreeDB>(1 << 16, /*fMemory=*/true, /*fWipe=*/true);
    // Kept for the process: every input talks to the same node.
    static Stack stack;
    {
        LOCK(cs_main);
        CChainState& chainstate = stack.chainman.InitializeChainstate(&stack.mempool, &stack.stempool);
        chainstate.InitCoinsDB(1 << 16, /*in_memory=*/true, /*should_wipe=*/true);
        chainstate.InitCoinsCache(1 << 20);
        assert(chainstate.LoadGenesisBlock());
    }
    {
        // Activation takes cs_main itself, after the chain-update lock.
        BlockValidationState state;
        stack.chainman.ActiveChainstate().ActivateBestChain(state);
    }
    stack.banman = std::make_unique<BanMan>(fuzz_node::DataDir() / "banlist", nullptr, DEFAULT_MISBEHAVING_BANTIME);
    stack.connman = std::make_unique<CConnman>(1, 2, stack.addrman);
    stack.peerman = PeerManager::make(Params(), *stack.connman, stack.addrman, stack.banman.get(), stack.scheduler,
                                      stack.chainman, stack.mempool, stack.stempool, /*ignore_incoming_txs=*/false);
    g_stack = &stack;
}

CNetMessage Message(const std::string& type, const std::vector<unsigned char>& payload)
{
    CNetMessage msg(CDataStream(payload, SER_NETWORK, INIT_PROTO_VERSION));
    msg.m_type = type;
    msg.m_payload_size = static_cast<uint32_t>(payload.size());
    msg.m_wire_size = msg.m_payload_size + 24;
    return msg;
}

} // namespace

FUZZ_TARGET_INIT(process_message, Initialize)
{
    SetMockTime(Params().GenesisBlock().GetBlockTime() + 1'000'000);
    size_t pos = 0;
    auto byte = [&]() -> uint8_t { return pos < buffer.size() ? buffer[pos++] : 0; };

    static NodeId next_id = 0;
    const auto type = static_cast<ConnectionType>(byte() % 6);
    const uint8_t setup = byte();
    CNode node(next_id++, static_cast<ServiceFlags>(NODE_NETWORK | NODE_WITNESS), INVALID_SOCKET,
               CAddress{LookupNumeric("5.6.7.8", 8333), NODE_NONE}, 0, 42, CAddress{}, "", type);
    if (setup & 4) node.m_permission_flags = NetPermissionFlags::Addr;
    PeerManager& peerman = *g_stack->peerman;
    peerman.InitializeNode(&node);

    std::atomic<bool> interrupt{false};
    auto run = [&](CNetMessage&& msg) {
        {
            LOCK(node.m_process_mutex);
            node.m_process_queue_size += msg.m_wire_size;
            node.m_process_queue.push_back(std::move(msg));
        }
        peerman.ProcessMessages(&node, interrupt);
        LOCK(node.m_send_processing_mutex);
        peerman.SendMessages(&node);
    };
    if (setup % 3 >= 1) {
        const CAddress none{CService{}, NODE_NONE};
        const CSerializedNetMsg version =
            CNetMsgMaker(INIT_PROTO_VERSION)
                .Make(NetMsgType::VERSION, PROTOCOL_VERSION, static_cast<uint64_t>(NODE_NETWORK | NODE_WITNESS),
                      GetTime(), none, none, uint64_t{7}, std::string{"/fuzz/"}, 0, true);
        run(Message(version.m_type, version.m_payload));
    }
    if (setup % 3 == 2) run(Message(NetMsgType::VERACK, {}));

    while (pos < buffer.size() && !node.m_disconnect) {
        const size_t type_len = byte() % 13;
        std::string msg_type;
        for (size_t i = 0; i < type_len && pos < buffer.size(); ++i) msg_type.push_back(static_cast<char>(byte()));
        const size_t len = byte() | (size_t{byte()} << 8);
        std::vector<unsigned char> payload;
        for (size_t i = 0; i < len && pos < buffer.size(); ++i) payload.push_back(byte());
        run(Message(msg_type, payload));
        // Let timers come due now and then.
        SetMockTime(GetMockTime() + 61);
    }

    peerman.FinalizeNode(node);
    PeerManagerImpl& impl = static_cast<PeerManagerImpl&>(peerman);
    LOCK(cs_main);
    assert(impl.PeerCount() == 0);
    assert(impl.mapNodeState.empty());
    assert(impl.m_wtxid_relay_peers == 0);
    assert(impl.nPreferredDownload == 0);
}
