/*
 * Test helpers that drive a peer manager by hand on the fixture's chain. Coins are mined and
 * matured, spent into the mempool and asked for with getdata, and the serving pass is a separate
 * step so a test can look at the queue before and after. Hand-made peers are recorded with the
 * manager that initialised them, and teardown hands them back to it.
 */
#include <test/node/peerman_blockrelay_setup.h>

#include <netbase.h>

namespace test {

void BlockRelayTest::TearDown()
{
    // Runs before the base teardown, because FinalizeNode needs each node's manager to be alive
    // still.
    for (auto& [pm, node] : m_own_nodes) {
        pm->FinalizeNode(*node);
        delete node;
    }
    m_own_nodes.clear();
    PeerManUnitTest::TearDown();
}

CBlockIndex* BlockRelayTest::MineToNow()
{
    // The offset is unsigned, so the mocked time must not lie before the tip's: tip at 1000 and
    // now at 1600 gives 600.
    return ConnectOrFail(BlockOn(Tip(), 0, static_cast<uint32_t>(Now() - Tip()->GetBlockTime())));
}

std::vector<Spendable> BlockRelayTest::MatureWitnessCoins(int n)
{
    std::vector<Spendable> coins = Mine(n, SpendKind::P2WPKH);
    Mine(EARLY_COINBASE_MATURITY);
    MineToNow();
    return coins;
}

CTransactionRef BlockRelayTest::AcceptSpend(const Spendable& coin)
{
    const CTransactionRef tx = MakeTransactionRef(Spend({coin}, 20000, SpendKind::P2WPKH));
    LOCK(cs_main);
    const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, tx, false);
    EXPECT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
    return tx;
}

std::vector<uint256> BlockRelayTest::Hashes(int from, int to)
{
    std::vector<uint256> out;
    // Both ends count: 3 to 5 gives three hashes, and from above to gives none.
    for (int h = from; h <= to; ++h) out.push_back(At(h)->GetBlockHash());
    return out;
}

void BlockRelayTest::GetData(const TestPeer& peer, const std::vector<CInv>& items)
{
    Deliver(*m_stack->peerman, *peer.node, "getdata", Payload(peer.node->GetCommonVersion(), items));
}

void BlockRelayTest::Serve(const TestPeer& peer)
{
    std::atomic<bool> interrupt{false};
    m_stack->peerman->ProcessMessages(peer.node, interrupt);
}

size_t BlockRelayTest::Pending(const TestPeer& peer)
{
    const PeerRef ref = Ref(peer);
    return WITH_LOCK(ref->m_getdata_mutex, return ref->m_pending_getdata.size());
}

BlockRelayTest::TestPeer BlockRelayTest::AddServicePeer(ServiceFlags local, NetPermissionFlags permissions, PeerManager* pm)
{
    if (pm == nullptr) pm = m_stack->peerman.get();
    int fds[2];
    // The node owns fds[0] and the test reads fds[1]; non-blocking, so reading with nothing sent
    // does not hang.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    const CAddress addr{LookupNumeric("5.6.7.8", 8333), NODE_NONE};
    CNode* node = new CNode(m_stack->connman.GetNewNodeId(), local, fds[0], addr, 0, 42, CAddress{}, "",
                            ConnectionType::INBOUND);
    node->AddRef();
    node->m_permission_flags = permissions;
    pm->InitializeNode(node);
    m_own_nodes.emplace_back(pm, node);
    m_fds.push_back(fds[1]);
    Handshake(*pm, *node);
    // Drops what the handshake sent, so later reads show only what the test provoked.
    ReadSent(fds[1]);
    return {node, fds[1]};
}

std::vector<unsigned char> BlockRelayTest::BlockFileBytes(const CBlockIndex* pindex)
{
    const FlatFilePos pos = WITH_LOCK(cs_main, return pindex->GetBlockPos());
    std::FILE* file = std::fopen(node::GetBlockPosFilename(pos).string().c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return {};
    unsigned char len_bytes[4];
    // The stored position is that of the block itself; its length sits in the four bytes before,
    // lowest byte first. Bytes 44, 1, 0, 0 give 44 + 256 = 300.
    std::fseek(file, static_cast<long>(pos.nPos) - 4, SEEK_SET);
    EXPECT_EQ(std::fread(len_bytes, 1, 4, file), 4u);
    const uint32_t len = len_bytes[0] | len_bytes[1] << 8 | len_bytes[2] << 16 | uint32_t{len_bytes[3]} << 24;
    std::vector<unsigned char> bytes(len);
    EXPECT_EQ(std::fread(bytes.data(), 1, len, file), len);
    std::fclose(file);
    return bytes;
}

std::vector<SentMessage> BlockRelayTest::OfType(const std::vector<SentMessage>& msgs, const std::string& type)
{
    std::vector<SentMessage> out;
    for (const auto& m : msgs) {
        if (m.type == type) out.push_back(m);
    }
    return out;
}

} // namespace test
