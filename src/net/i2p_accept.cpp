// The "i2paccept" thread: inbound peers through the I2P session.

#include <net.h>

#include <net/local.h>

#include <chrono>

using namespace std::chrono_literals;

void CConnman::ThreadI2PAcceptIncoming()
{
    static constexpr auto ERR_WAIT_BEGIN = 1s;
    static constexpr auto ERR_WAIT_CAP = 300s;
    auto err_wait = std::chrono::seconds{ERR_WAIT_BEGIN};
    bool advertising_listen_addr = false;
    i2p::Connection conn;

    while (!m_interrupt_net) {
        // A false result starts the retry path; the session itself is kept for the next try.
        if (!m_i2p_sam_session->Listen(conn)) {
            // Peers cannot reach an address we do not listen on.
            if (advertising_listen_addr && conn.me.IsValid()) {
                RemoveLocal(conn.me);
                advertising_listen_addr = false;
            }
            m_interrupt_net.sleep_for(err_wait);
            // The test comes before the doubling, so the waits run 1, 2, 4 and so on to 256, then
            // stay at 512 seconds.
            if (err_wait < ERR_WAIT_CAP) err_wait *= 2;
            continue;
        }
        // Added once per listening period; repeated calls would keep raising the score in
        // AddLocal.
        if (!advertising_listen_addr) {
            AddLocal(conn.me, LOCAL_MANUAL);
            advertising_listen_addr = true;
        }
        if (!m_i2p_sam_session->Accept(conn)) continue;
        // Release gives up the socket, so conn can be reused in the next round.
        CreateNodeFromAcceptedSocket(conn.sock->Release(), NetPermissionFlags::None, CAddress{conn.me, NODE_NONE},
                                     CAddress{conn.peer, NODE_NONE});
    }
}
