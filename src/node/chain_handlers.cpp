/*
 * Connects a chain client to the validation events and to the RPC table, and takes the connection
 * down again through interfaces::Handler. Validation events reach a proxy, which reduces them to
 * what the client's interface takes and calls the client; RPC calls reach a wrapper command that
 * forwards to the client's own handler. Both handlers register in their constructor and keep a
 * pointer that disconnect() sets to null, which records whether anything is still registered and
 * lets the destructor call disconnect() again.
 */
#include <node/chain_handlers.h>

#include <chain.h>
#include <interfaces/handler.h>
#include <primitives/block.h>
#include <rpc/protocol.h>
#include <rpc/server.h>
#include <validationinterface.h>

#include <univalue.h>

#include <utility>

namespace node {
namespace {

using interfaces::Chain;

class NotificationsProxy final : public CValidationInterface
{
public:
    explicit NotificationsProxy(std::shared_ptr<Chain::Notifications> notifications)
        : m_notifications(std::move(notifications)) {}

    void UpdatedBlockTip(const CBlockIndex*, const CBlockIndex*, bool) override
    {
        m_notifications->updatedBlockTip();
    }
    void TransactionAddedToMempool(const CTransactionRef& tx, uint64_t mempool_sequence) override
    {
        m_notifications->transactionAddedToMempool(tx, mempool_sequence);
    }
    void TransactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason,
                                       uint64_t mempool_sequence) override
    {
        m_notifications->transactionRemovedFromMempool(tx, reason, mempool_sequence);
    }
    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override
    {
        // The client's interface takes the block itself and a height instead of the shared pointer
        // and the index entry, so neither pointer may be null here.
        m_notifications->blockConnected(*block, index->nHeight);
    }
    void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override
    {
        m_notifications->blockDisconnected(*block, index->nHeight);
    }
    void ChainStateFlushed(const CBlockLocator& locator) override { m_notifications->chainStateFlushed(locator); }

private:
    std::shared_ptr<Chain::Notifications> m_notifications;
};

class NotificationsHandlerImpl final : public interfaces::Handler
{
public:
    explicit NotificationsHandlerImpl(std::shared_ptr<NotificationsProxy> proxy) : m_proxy(std::move(proxy))
    {
        // Passes a copy of the pointer, because m_proxy is needed later to name the listener to
        // remove.
        RegisterSharedValidationInterface(m_proxy);
    }
    ~NotificationsHandlerImpl() override { disconnect(); }

    void disconnect() override
    {
        if (!m_proxy) return;
        // The dispatcher starts no delivery to an unregistered listener, queued or
        // not, so nothing reaches the client once this returns.
        UnregisterSharedValidationInterface(std::move(m_proxy));
        m_proxy = nullptr;
    }

private:
    std::shared_ptr<NotificationsProxy> m_proxy;
};

/** True for an error object saying "wallet not found" with a numeric code. */
bool IsWalletNotFound(const UniValue& error)
{
    // A missing code yields a null value, which fails isNum() before get_int() could throw on it.
    const UniValue& code = find_value(error, "code");
    return code.isNum() && code.get_int() == RPC_WALLET_NOT_FOUND;
}

class RpcHandlerImpl final : public interfaces::Handler
{
public:
    explicit RpcHandlerImpl(const CRPCCommand& command) : m_command(command), m_wrapped_command(&command)
    {
        // The lambda captures this and the table is given the address of m_command, so the object
        // must stay where it is while registered; HandleChainRpc creates it on the heap and hands
        // out only the pointer.
        m_command.handler = [this](const JSONRPCRequest& request, UniValue& result, bool last_handler) {
            if (!m_wrapped_command) return false;
            try {
                return m_wrapped_command->handler(request, result, last_handler);
            } catch (const UniValue& error) {
                // Another client registered under the same name may know the wallet.
                if (!last_handler && IsWalletNotFound(error)) return false;
                throw;
            }
        };
        tableRPC.appendCommand(m_command.name, &m_command);
    }
    ~RpcHandlerImpl() override { disconnect(); }

    void disconnect() override
    {
        if (!m_wrapped_command) return;
        // Cleared first, so that the wrapper declines calls from here on and a second disconnect()
        // stops at the check above. The table entry is then removed by the same name and address
        // it was added with.
        m_wrapped_command = nullptr;
        tableRPC.removeCommand(m_command.name, &m_command);
    }

private:
    CRPCCommand m_command;
    const CRPCCommand* m_wrapped_command;
};

} // namespace

std::unique_ptr<interfaces::Handler> HandleChainNotifications(std::shared_ptr<Chain::Notifications> notifications)
{
    return std::make_unique<NotificationsHandlerImpl>(std::make_shared<NotificationsProxy>(std::move(notifications)));
}

std::unique_ptr<interfaces::Handler> HandleChainRpc(const CRPCCommand& command)
{
    return std::make_unique<RpcHandlerImpl>(command);
}

} // namespace node
