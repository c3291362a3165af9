#ifndef ZELNO_TEST_WALLET_RPC_ADDRESS_SETUP_H
#define ZELNO_TEST_WALLET_RPC_ADDRESS_SETUP_H

// Wallets of every kind on the chain fixture's real regtest chain, over files that
// can fail chosen writes, reached through the wallet command table by their
// request paths. Independent answers come from Python models of the address
// encodings and of descriptors.

#include <key_io.h>
#include <rpc/util.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/keyman_test_storage.h>
#include <test/wallet/wallet_rpc_setup.h>
#include <univalue.h>
#include <wallet/context.h>
#include <wallet/rpcwallet/addresses.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

using RpcOutcome = WalletRpcOutcome;

class WalletRpcAddressTest : public WalletRpcTest
{
protected:
    enum class Kind { DESCRIPTOR, LEGACY, NO_KEYS };

    explicit WalletRpcAddressTest(std::vector<std::pair<std::string, std::string>> extra_args = {})
        : WalletRpcTest(std::move(extra_args))
    {
    }
    void TearDown() override
    {
        // The base unloads every listed wallet and waits for the last share.
        m_wallets.clear();
        WalletRpcTest::TearDown();
    }

    /** A new wallet over a file of its own, listed under name, caught up with the tip. */
    std::shared_ptr<wallet::CWallet> NewWallet(const std::string& name, Kind kind,
                                               const std::function<void(wallet::CWallet&)>& before_setup = {})
    {
        using namespace wallet;
        auto w = OpenWallet(name);
        if (kind != Kind::LEGACY) {
            uint64_t flags = WALLET_FLAG_DESCRIPTORS;
            if (kind == Kind::NO_KEYS) flags |= WALLET_FLAG_DISABLE_PRIVATE_KEYS | WALLET_FLAG_BLANK_WALLET;
            EXPECT_TRUE(w->AddWalletFlags(flags));
        }
        {
            LOCK(w->m_wallet_lock);
            if (before_setup) before_setup(*w);
            if (kind == Kind::DESCRIPTOR) w->SetupDescriptorScriptPubKeyMans();
            if (kind == Kind::LEGACY) {
                EXPECT_TRUE(w->GetOrCreateLegacyScriptPubKeyMan()->SetupGeneration(true));
            }
        }
        List(w);
        return w;
    }
    /** The wallet object over name's file (new or existing), not loaded, not listed. */
    std::shared_ptr<wallet::CWallet> OpenWallet(const std::string& name)
    {
        const fs::path dir = WalletDir(name);
        fs::create_directories(dir);
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto inner = wallet::MakeSQLiteDatabase(dir, wallet::DatabaseOptions{}, status, error);
        if (!inner) throw std::runtime_error("cannot open test wallet: " + error.original);
        auto db = std::make_unique<CountingDatabase>(std::move(inner));
        m_dbs[name] = db.get();
        return std::shared_ptr<wallet::CWallet>(new wallet::CWallet(m_chain.get(), name, std::move(db)),
                                                wallet::ReleaseWallet);
    }
    /** Loads name's file into a new wallet object and lists it. */
    std::shared_ptr<wallet::CWallet> LoadWallet(const std::string& name)
    {
        auto w = OpenWallet(name);
        bilingual_str error;
        EXPECT_EQ(w->LoadWallet(error), wallet::DBLoadResult::LOADED) << error.original;
        List(w);
        return w;
    }
    void List(const std::shared_ptr<wallet::CWallet>& w)
    {
        {
            LOCK(w->m_wallet_lock);
            w->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
        }
        EXPECT_TRUE(wallet::AddWallet(w));
        m_wallets.push_back(w);
    }
    /** Unlists name's wallet and waits until it is destroyed and its file closed. */
    void Unload(const std::string& name)
    {
        auto w = wallet::GetWallet(name);
        ASSERT_TRUE(w);
        wallet::RemoveWallet(w, std::nullopt);
        std::erase(m_wallets, w);
        wallet::UnloadWallet(std::move(w));
    }
    fs::path WalletDir(const std::string& name) const { return WalletRpcTest::WalletDir() / name; }
    CountingDatabase& Db(const std::string& name) { return *m_dbs.at(name); }

    /** Runs method of the command table on wallet with params as JSON array text. */
    RpcOutcome RunOn(const std::string& method, const std::string& params, const std::string& wallet = "w")
    {
        return Call(method, params, WalletUri(wallet));
    }
    /** The result of a command that must succeed. */
    UniValue OkOn(const std::string& method, const std::string& params, const std::string& wallet = "w")
    {
        return CallOk(method, params, WalletUri(wallet));
    }
    static std::string Quoted(const std::string& text) { return UniValue(text).write(); }

    /** The independent decoding of each address: kind, version, program, script. */
    static std::vector<std::vector<std::string>> Decode(const std::vector<std::string>& addresses)
    {
        const std::string script = ReadFile(SourceDir() / "src/test/wallet/address_model.py");
        std::vector<std::vector<std::string>> out;
        for (const std::string& line : RunPython(script, addresses)) {
            std::vector<std::string> fields;
            size_t start = 0;
            for (size_t blank; (blank = line.find(' ', start)) != std::string::npos; start = blank + 1) {
                fields.push_back(line.substr(start, blank - start));
            }
            fields.push_back(line.substr(start));
            out.push_back(fields);
        }
        EXPECT_EQ(out.size(), addresses.size());
        return out;
    }
    /** The output scripts of descriptors at position 0, from the descriptor model. */
    static std::vector<std::string> DescriptorScripts(const std::vector<std::string>& descriptors)
    {
        std::vector<std::string> lines;
        for (const std::string& d : descriptors) lines.push_back("0 " + d);
        const auto out = RunPython(ReadFile(SourceDir() / "src/test/consensus/descriptor_model.py"), lines);
        EXPECT_EQ(out.size(), descriptors.size());
        return out;
    }
    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path.string());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    /** The keys of a JSON object, in order. */
    static std::vector<std::string> Keys(const UniValue& obj) { return obj.getKeys(); }

    // A look-ahead window of 3 post-quantum keys per type.
    ScopedArg m_small_keypool{"-keypool", "3"};
    std::map<std::string, CountingDatabase*> m_dbs;
    std::vector<std::shared_ptr<wallet::CWallet>> m_wallets;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_RPC_ADDRESS_SETUP_H
