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
    void SetUp() override;
    void TearDown() override;

    /** Unlists and unloads every wallet, last loaded first; each must have no other
     *  holder left. */
    static void UnloadAll();

    /** The wallet directory (-walletdir for the test). */
    fs::path WalletDir() const { return fs::path(m_wallet_dir.path().string()); }

    /** A new wallet over a file of its own under the wallet directory, listed in the
     *  registry under name. Descriptor wallets get their key managers unless flags
     *  say blank or no private keys. */
    std::shared_ptr<wallet::CWallet> AddTestWallet(const std::string& name,
                                                   uint64_t flags = wallet::WALLET_FLAG_DESCRIPTORS);

    /** The request path of the wallet called name. */
    static std::string WalletUri(const std::string& name) { return wallet::WALLET_ENDPOINT_BASE + name; }

    /** Runs method of the wallet command table with params (a JSON array text) on
     *  the request path uri, the test's wallet context in the request. */
    WalletRpcOutcome Call(const std::string& method, const std::string& params = "[]", const std::string& uri = "/");
    /** Runs a prepared request through the table's record of its method. */
    static WalletRpcOutcome Run(const JSONRPCRequest& request);
    /** The result of a call that must succeed. */
    UniValue CallOk(const std::string& method, const std::string& params = "[]", const std::string& uri = "/");

    TempDir m_wallet_dir;
    ScopedArg m_walletdir_arg{"-walletdir", m_wallet_dir.path().string()};
    // Small key pools keep new wallets quick.
    ScopedArg m_keypool{"-keypool", "10"};
    wallet::WalletContext m_context;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_WALLET_RPC_SETUP_H
