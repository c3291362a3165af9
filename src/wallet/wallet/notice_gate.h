#ifndef ZELNO_WALLET_WALLET_NOTICE_GATE_H
#define ZELNO_WALLET_WALLET_NOTICE_GATE_H

// What a wallet hears of the chain from its attach on. The notifications raised
// before the point its rescan reached (the chain and the mempool as it then
// read them) describe what the rescan already took in: queued ahead of a mark
// placed at that point, they are dropped, block and mempool notices alike, and
// every one raised after it is passed on without waiting for the wallet lock:
// run at once when the lock is free, else handed to its holder, who takes it
// in before it lets go (WalletLock::RunOrHand). The node's notification queue,
// and its connection of blocks behind it, never waits behind the wallet's
// callers; a caller who takes the lock after a notice finds it taken in.

#include <interfaces/chain.h>
#include <wallet/wallet/own_submissions.h>
#include <wallet/wallet/wallet_lock.h>

#include <atomic>
#include <memory>

namespace wallet {

class NoticeGate final : public interfaces::Chain::Notifications
{
public:
    /** client: the wallet, whose lock is lock. */
    NoticeGate(std::shared_ptr<interfaces::Chain::Notifications> client, WalletLock& lock, OwnSubmissions& own)
        : m_client(std::move(client)), m_lock(lock), m_own(own) {}

    /** Passes on what arrives from now on: the mark's call. */
    void Open() { m_open = true; }

    void transactionAddedToMempool(const CTransactionRef& tx, uint64_t mempool_sequence) override
    {
        // Quiet: the wallet's own payment, recorded as it was sent, changes no
        // view. Any other may be news its caller waited for: a raw transaction
        // (sendrawtransaction) is the wallet's only through this notice.
        const bool own = m_open && m_own.TakeNotice(tx->GetHash());
        Pass([tx, mempool_sequence](Client& c) { c.transactionAddedToMempool(tx, mempool_sequence); },
             own ? WalletLock::Handing::QUIET : WalletLock::Handing::QUIET_WAITED_FOR);
    }
    void transactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason,
                                       uint64_t mempool_sequence) override
    {
        // A caller who sent a replacement waited for the replaced one's removal.
        Pass([tx, reason, mempool_sequence](Client& c) { c.transactionRemovedFromMempool(tx, reason, mempool_sequence); },
             WalletLock::Handing::WAITED_FOR);
    }
    void blockConnected(const CBlock& block, int height) override
    {
        // The queue's block lives only as long as this call: the handed work keeps its own.
        // A reader who waited for the block must not be answered from before it.
        m_own.ForgetAll();
        Pass([block = std::make_shared<const CBlock>(block), height](Client& c) { c.blockConnected(*block, height); },
             WalletLock::Handing::WAITED_FOR);
    }
    void blockDisconnected(const CBlock& block, int height) override
    {
        Pass([block = std::make_shared<const CBlock>(block), height](Client& c) { c.blockDisconnected(*block, height); },
             WalletLock::Handing::WAITED_FOR);
    }
    void updatedBlockTip() override
    {
        Pass([](Client& c) { c.updatedBlockTip(); });
    }
    void chainStateFlushed(const CBlockLocator& locator) override
    {
        Pass([locator](Client& c) { c.chainStateFlushed(locator); });
    }

private:
    using Client = interfaces::Chain::Notifications;
    template <typename Fn>
    void Pass(Fn fn, WalletLock::Handing handing = WalletLock::Handing::CHANGE)
    {
        if (!m_open) return;
        // The wallet outlives the work: the holder running it holds the wallet.
        m_lock.RunOrHand([client = m_client.get(), fn = std::move(fn)] { fn(*client); }, handing);
    }

    const std::shared_ptr<Client> m_client;
    WalletLock& m_lock;
    OwnSubmissions& m_own;
    std::atomic<bool> m_open{false};
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_NOTICE_GATE_H
