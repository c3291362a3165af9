/*
 * Runs wallet commands in process for the tests. SetUp ties the fixture's chain and the global
 * arguments into one wallet context, AddTestWallet lists wallets in the registry, and Call puts
 * the context into a request that Run hands to the matching table record. Run turns thrown errors
 * into a code and text, so tests compare outcomes instead of catching. Wallets keep a raw pointer
 * to the fixture's chain, so TearDown unloads them before the base fixture goes.
 */
#include <test/wallet/wallet_rpc_setup.h>

namespace test {

void WalletRpcTest::SetUp()
{
    ChainInterfaceTest::SetUp();
    m_context.chain = m_chain.get();
    m_context.args = &gArgs;
}

void WalletRpcTest::TearDown()
{
    UnloadAll();
    // gArgs outlives the test, so a "wallet" setting left by a command would leak into the next
    // one.
    gArgs.LockSettings([](util::Settings& s) { s.rw_settings.erase("wallet"); });
    ChainInterfaceTest::TearDown();
}

void WalletRpcTest::UnloadAll()
{
    std::vector<std::shared_ptr<wallet::CWallet>> wallets = wallet::GetWallets();
    while (!wallets.empty()) {
        // Moving the pointer out of the list leaves no second reference here when UnloadWallet
        // takes it over.
        std::shared_ptr<wallet::CWallet> w = std::move(wallets.back());
        wallets.pop_back();
        wallet::RemoveWallet(w, std::nullopt);
        wallet::UnloadWallet(std::move(w));
    }
}

std::shared_ptr<wallet::CWallet> WalletRpcTest::AddTestWallet(const std::string& name, uint64_t flags)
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
    // Listed last, so the registry never shows a wallet whose flags or key managers are still
    // being set.
    wallet::AddWallet(w);
    return w;
}

WalletRpcOutcome WalletRpcTest::Call(const std::string& method, const std::string& params, const std::string& uri)
{
    JSONRPCRequest request;
    request.method = method;
    if (!request.params.read(params)) throw std::runtime_error("not JSON: " + params);
    request.uri = uri;
    request.context = &m_context;
    return Run(request);
}

WalletRpcOutcome WalletRpcTest::Run(const JSONRPCRequest& request)
{
    const CRPCCommand* command = nullptr;
    for (const CRPCCommand& c : wallet::GetWalletRPCCommands()) {
        if (c.name == request.method) command = &c;
    }
    if (!command) throw std::runtime_error("no wallet command " + request.method);
    WalletRpcOutcome out;
    try {
        // On a normal return the code keeps its default of 0, which is what CallOk checks.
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

UniValue WalletRpcTest::CallOk(const std::string& method, const std::string& params, const std::string& uri)
{
    WalletRpcOutcome out = Call(method, params, uri);
    EXPECT_EQ(out.code, 0) << method << " " << params << ": " << out.message;
    return out.result;
}

} // namespace test
