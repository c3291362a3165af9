#ifndef ZELNO_TEST_WALLET_WALLET_RPC_SETUP_H
#define ZELNO_TEST_WALLET_WALLET_RPC_SETUP_H

// Wallet commands called in process as a JSON-RPC request reaches them: a wallet
// directory of the test's own, wallets over real SQLite files listed in the
// registry, and calls that run a command of the wallet command table with a
// request path and the wallet context in the request (as the wallet client's
// wrapper puts it there).

#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <test/interfaces/chain_fixture.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <univalue.h>
#include <util/args.h>
#include <wallet/context.h>
#include <wallet/rpcwallet.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace test {

/** What a wallet command answered: its result, or the error object's code (0 on
 *  success; -1 for a standard exception, as the RPC server reports it) and text. */
struct WalletRpcOutcome {
    int code{0};
    std::string message;
    UniValue result;
};

class WalletRpcTest : public ChainInterfaceTest
{
protected:
    explicit WalletRpcTest(std::vector<std::pair<std::string, std::string>> extra_args = {})
        : ChainInterfaceTest(std::move(extra_args))
    {
    }
    void SetUp() override
    {
        ChainInterfaceTest::SetUp();
        m_context.chain = m_chain.get();
        m_context.args = &gArgs;
    }
    void TearDown() override
    {
        UnloadAll();
        gArgs.LockSettings([](util::Settings& s) { s.rw_settings.erase("wallet"); });
        ChainInterfaceTest::TearDown();
    }

    /** Unlists and unloads every wallet, last loaded first; each must have no other
     *  holder left. */
    static void UnloadAll()
    {
        std::vector<std::shared_ptr<wallet::CWallet>> wallets = wallet::GetWallets();
        while (!wallets.empty()) {
            std::shared_ptr<wallet::CWallet> w = std::move(wallets.back());
            wallets.pop_back();
            wallet::RemoveWallet(w, std::nullopt);
            wallet::UnloadWallet(std::move(w));
        }
    }

    /** The wallet directory (-walletdir for the test). */
    fs::path WalletDir() const { return fs::path(m_wallet_dir.path().string()); }

    /** A new wallet over a file of its own under the wallet directory, listed in the
     *  registry under name. Descriptor wallets get their key managers unless flags
     *  say blank or no private keys. */
    std::shared_ptr<wallet::CWallet> AddTestWallet(const std::string& name,
                                                   uint64_t flags = wallet::WALLET_FLAG_DESCRIPTORS)
    {
        using namespace wallet;
        const fs::path dir = WalletDir() / name;
        fs::create_directories(dir);
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeSQLiteDatabase(dir, DatabaseOptions{}, status, error);
        if (!db) throw std::runtime_error("cannot open test wallet: " + error.original);
        std::shared_ptr<CWallet> w(new CWallet(m_chain.get(), name, std::move(db)), ReleaseWallet);
        {
            LOCK(w->m_wallet_lock);
            w->SetMinVersion(FEATURE_LATEST);
            if (!w->AddWalletFlags(flags)) throw std::runtime_error("cannot set the test wallet's flags");
            if ((flags & WALLET_FLAG_DESCRIPTORS) &&
                !(flags & (WALLET_FLAG_BLANK_WALLET | WALLET_FLAG_DISABLE_PRIVATE_KEYS))) {
                w->SetupDescriptorScriptPubKeyMans();
            }
        }
        wallet::AddWallet(w);
        return w;
    }

    /** The request path of the wallet called name. */
    static std::string WalletUri(const std::string& name) { return wallet::WALLET_ENDPOINT_BASE + name; }

    /** Runs method of the wallet command table with params (a JSON array text) on
     *  the request path uri, the test's wallet context in the request. */
    WalletRpcOutcome Call(const std::string& method, const std::string& params = "[]", const std::string& uri = "/")
    {
        JSONRPCRequest request;
        request.method = method;
        if (!request.params.read(params)) throw std::runtime_error("not JSON: " + params);
        request.uri = uri;
        request.context = &m_context;
        return Run(request);
    }
    /** Runs a prepared request through the table's record of its method. */
    static WalletRpcOutcome Run(const JSONRPCRequest& request)
    {
        const CRPCCommand* command = nullptr;
        for (const CRPCCommand& c : wallet::GetWalletRPCCommands()) {
            if (c.name == request.method) command = &c;
        }
        if (!command) throw std::runtime_error("no wallet command " + request.method);
        WalletRpcOutcome out;
        try {
            command->handler(request, out.result, /*last_handler=*/true);
        } catch (const UniValue& error) {
            out.code = find_value(error, "code").get_int();
            out.message = find_value(error, "message").get_str();
        } catch (const std::exception& e) {
            out.code = RPC_MISC_ERROR;
            out.message = e.what();
        }
        return out;
    }
    /** The result of a call that must succeed. */
    UniValue CallOk(const std::string& method, const std::string& params = "[]", const std::string& uri = "/")
    {
        WalletRpcOutcome out = Call(method, params, uri);
        EXPECT_EQ(out.code, 0) << method << " " << params << ": " << out.message;
        return out.result;
    }

    TempDir m_wallet_dir;
    ScopedArg m_walletdir_arg{"-walletdir", m_wallet_dir.path().string()};
    // Small key pools keep new wallets quick.
    ScopedArg m_keypool{"-keypool", "10"};
    wallet::WalletContext m_context;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_WALLET_RPC_SETUP_H
