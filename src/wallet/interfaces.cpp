// The wallet's side of the interfaces: one loaded wallet as interfaces::Wallet,
// and the wallet client through which the node and the GUI reach the wallets.

#include <interfaces/wallet.h>

#include <fs.h>
#include <interfaces/handler.h>
#include <rpc/server.h>
#include <univalue.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/load.h>
#include <wallet/rpcwallet.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <cassert>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace wallet {
namespace {

// The interface object of one wallet (WalletImpl, MakeWallet) is in wallet/interfaces/wallet.cpp.

class WalletClientImpl : public interfaces::WalletClient
{
public:
    WalletClientImpl(interfaces::Chain& chain, ArgsManager& args)
    {
        m_context.chain = &chain;
        m_context.args = &args;
    }
    ~WalletClientImpl() override
    {
        UnloadWallets();
        // The handlers go next (each removes its command from the node's table),
        // then the records they refer to: see the member order.
    }

    void registerRpcs() override
    {
        for (const CRPCCommand& command : GetWalletRPCCommands()) {
            // A copy (its cost included) whose calls see the client's context.
            m_rpc_commands.push_back(command);
            m_rpc_commands.back().handler = [this, &command](const JSONRPCRequest& request, UniValue& result,
                                                             bool last_handler) {
                // Whatever context the request carried, wallet commands see the client's.
                JSONRPCRequest wallet_request = request;
                wallet_request.context = &m_context;
                return command.handler(wallet_request, result, last_handler);
            };
            m_rpc_handlers.emplace_back(m_context.chain->handleRpc(m_rpc_commands.back()));
        }
    }
    bool verify() override { return VerifyWallets(*m_context.chain); }
    bool load() override { return LoadWallets(*m_context.chain); }
    void start(CScheduler& scheduler) override
    {
        assert(m_context.args);
        StartWallets(scheduler, *m_context.args);
    }
    void flush() override { FlushWallets(); }
    void stop() override { StopWallets(); }
    void setMockTime(int64_t time) override { SetMockTime(time); }

    std::unique_ptr<interfaces::Wallet> createWallet(const std::string& name, const SecureString& passphrase,
                                                     uint64_t wallet_creation_flags, bilingual_str& error,
                                                     std::vector<bilingual_str>& warnings) override
    {
        if (!IsRunTimeWalletName(name)) {
            error = Untranslated(RunTimeWalletNameError(name));
            return nullptr;
        }
        DatabaseOptions options;
        options.must_be_new = true;
        options.creation_flags = wallet_creation_flags;
        options.creation_passphrase = passphrase;
        options.verify = true;
        DatabaseStatus status;
        return interfaces::MakeWallet(
            CreateWallet(*m_context.chain, name, /*load_on_start=*/true, options, status, error, warnings));
    }
    std::unique_ptr<interfaces::Wallet> loadWallet(const std::string& name, bilingual_str& error,
                                                   std::vector<bilingual_str>& warnings) override
    {
        if (!IsRunTimeWalletName(name)) {
            error = Untranslated(RunTimeWalletNameError(name));
            return nullptr;
        }
        DatabaseOptions options;
        options.must_exist = true;
        options.verify = true;
        DatabaseStatus status;
        return interfaces::MakeWallet(
            LoadWallet(*m_context.chain, name, /*load_on_start=*/true, options, status, error, warnings));
    }
    std::string getWalletDir() override { return GetWalletDir().string(); }
    std::vector<std::string> listWalletDir() override
    {
        std::vector<std::string> paths;
        for (const fs::path& path : ListDatabases(GetWalletDir())) paths.push_back(path.string());
        return paths;
    }
    std::vector<std::unique_ptr<interfaces::Wallet>> getWallets() override
    {
        std::vector<std::unique_ptr<interfaces::Wallet>> wallets;
        for (const std::shared_ptr<CWallet>& wallet : GetWallets()) wallets.push_back(interfaces::MakeWallet(wallet));
        return wallets;
    }
    std::unique_ptr<interfaces::Handler> handleLoadWallet(LoadWalletFn fn) override
    {
        return HandleLoadWallet(std::move(fn));
    }

private:
    WalletContext m_context;
    // Records before handlers, so that every handler is gone before the record it
    // refers to; a list, so that no record moves while handlers refer to it.
    std::list<CRPCCommand> m_rpc_commands;
    std::vector<std::unique_ptr<interfaces::Handler>> m_rpc_handlers;
};

} // namespace
} // namespace wallet

namespace interfaces {

std::unique_ptr<WalletClient> MakeWalletClient(Chain& chain, ArgsManager& args)
{
    return std::make_unique<wallet::WalletClientImpl>(chain, args);
}

} // namespace interfaces
