#ifndef ZELNO_TEST_WALLET_WALLET_BY_NAME_SETUP_H
#define ZELNO_TEST_WALLET_WALLET_BY_NAME_SETUP_H

// Wallets created and loaded by name on the chain-state fixture, in a wallet
// directory of their own; every wallet still listed is unloaded afterwards, and
// the files are read back with the record codec and the sqlite3 tool.

#include <test/interfaces/chain_fixture.h>
#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/walletbatch_test_util.h>
#include <univalue.h>
#include <util/args.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test {

class WalletByNameTest : public ChainInterfaceTest
{
protected:
    void TearDown() override
    {
        // The list holds shares too: each is taken out before its wallet unloads.
        std::vector<std::shared_ptr<wallet::CWallet>> wallets = wallet::GetWallets();
        while (!wallets.empty()) {
            std::shared_ptr<wallet::CWallet> w = std::move(wallets.back());
            wallets.pop_back();
            Unload(std::move(w));
        }
        gArgs.LockSettings([](util::Settings& s) { s.rw_settings.erase("wallet"); });
        ChainInterfaceTest::TearDown();
    }

    /** Unlists w (when listed) and waits until it is released. */
    static void Unload(std::shared_ptr<wallet::CWallet> w)
    {
        wallet::RemoveWallet(w, std::nullopt);
        wallet::UnloadWallet(std::move(w));
    }

    fs::path WalletDir() const { return fs::path(m_walletdir.path().string()); }
    fs::path File(const std::string& name) const { return WalletDir() / name / "wallet.dat"; }

    /** CreateWallet of a new wallet name; status, error and warnings kept. */
    std::shared_ptr<wallet::CWallet> Create(const std::string& name, uint64_t flags,
                                            const std::string& passphrase = "")
    {
        wallet::DatabaseOptions options;
        options.must_be_new = true;
        options.creation_flags = flags;
        options.creation_passphrase = SecureString(passphrase.begin(), passphrase.end());
        m_error = {};
        m_warnings.clear();
        return wallet::CreateWallet(*m_chain, name, std::nullopt, options, m_status, m_error, m_warnings);
    }
    std::shared_ptr<wallet::CWallet> Load(const std::string& name)
    {
        wallet::DatabaseOptions options;
        options.must_exist = true;
        m_error = {};
        m_warnings.clear();
        return wallet::LoadWallet(*m_chain, name, std::nullopt, options, m_status, m_error, m_warnings);
    }
    /** The warnings' untranslated texts. */
    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> out;
        for (const bilingual_str& w : m_warnings) out.push_back(w.original);
        return out;
    }

    /** The file's records as the record codec decodes them: [type, fields, value]. */
    static std::vector<UniValue> Records(const fs::path& file)
    {
        std::vector<UniValue> out;
        for (const std::string& line : RunRecordCodec("--decode '" + file.string() + "'")) {
            UniValue v;
            EXPECT_TRUE(v.read(line)) << line;
            out.push_back(v);
        }
        return out;
    }
    /** How many records of each type. */
    static std::map<std::string, int> Counts(const std::vector<UniValue>& records)
    {
        std::map<std::string, int> out;
        for (const UniValue& r : records) ++out[r[0].get_str()];
        return out;
    }
    static std::string Sqlite3(const fs::path& file, const std::string& sql)
    {
        int status = -1;
        std::string out = RunCommand("sqlite3 '" + file.string() + "' \"" + sql + "\" 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    TempDir m_walletdir;
    ScopedArg m_walletdir_arg{"-walletdir", m_walletdir.path().string()};
    LogCapture m_log{m_walletdir.path()};
    wallet::DatabaseStatus m_status{wallet::DatabaseStatus::OK};
    bilingual_str m_error;
    std::vector<bilingual_str> m_warnings;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_WALLET_BY_NAME_SETUP_H
