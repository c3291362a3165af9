#ifndef ZELNO_WALLET_WALLET_NOTICE_GATE_H
#define ZELNO_WALLET_WALLET_NOTICE_GATE_H

// What a wallet hears of the chain from its attach on. The notifications raised
// before the point its rescan reached (the chain and the mempool as it then
// read them) describe what the rescan already took in: queued ahead of a mark
// placed at that point, they are dropped, block and mempool notices alike, and
// every one raised after it is passed on, ahead of the callers waiting for the
// wallet lock: the node's notification queue, and its following of the chain,
// waits for the wallet to take each in.

#include <interfaces/chain.h>
#include <wallet/wallet/wallet_lock.h>

#include <atomic>
#include <memory>

namespace wallet {

class NoticeGate final : public interfaces::Chain::Notifications
{
public:
    explicit NoticeGate(std::shared_ptr<interfaces::Chain::Notifications> client) : m_client(std::move(client)) {}

    /** Passes on what arrives from now on: the mark's call. */
    void Open() { m_open = true; }

    void transactionAddedToMempool(const CTransactionRef& tx, uint64_t mempool_sequence) override
    {
        const WalletLock::NoticeTurn ahead;
        if (m_open) m_client->transactionAddedToMempool(tx, mempool_sequence);
    }
    void transactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason,
                                       uint64_t mempool_sequence) override
    {
        const WalletLock::NoticeTurn ahead;
        if (m_open) m_client->transactionRemovedFromMempool(tx, reason, mempool_sequence);
    }
    void blockConnected(const CBlock& block, int height) override
    {
        const WalletLock::NoticeTurn ahead;
        if (m_open) m_client->blockConnected(block, height);
    }
    void blockDisconnected(const CBlock& block, int height) override
    {
        const WalletLock::NoticeTurn ahead;
        if (m_open) m_client->blockDisconnected(block, height);
    }
    void updatedBlockTip() override
    {
        const WalletLock::NoticeTurn ahead;
        if (m_open) m_client->updatedBlockTip();
    }
    void chainStateFlushed(const CBlockLocator& locator) override
    {
        const WalletLock::NoticeTurn ahead;
        if (m_open) m_client->chainStateFlushed(locator);
    }

private:
    const std::shared_ptr<interfaces::Chain::Notifications> m_client;
    std::atomic<bool> m_open{false};
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_NOTICE_GATE_H
