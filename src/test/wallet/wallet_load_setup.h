#ifndef ZELNO_TEST_WALLET_WALLET_LOAD_SETUP_H
#define ZELNO_TEST_WALLET_WALLET_LOAD_SETUP_H

// Wallet files written by the record codec and loaded into a wallet object without
// a chain, with helpers to add, replace and damage records of the closed file.

#include <test/lib_node/validation_fixture.h>
#include <test/wallet/walletbatch_test_util.h>
#include <univalue.h>
#include <key.h>
#include <pubkey.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <util/translation.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test {

class WalletLoadTest : public WalletFileTest
{
public:
    // Public, so that tables of cases can act on the fixture.
    using WalletFileTest::Dump;
    using WalletFileTest::WalletDir;
    using WalletFileTest::WalletFile;
    using WalletStorageTest::Sqlite3;
    std::string LogText() const { return m_log.Text(); }

    // The signing context, started once for the process (as the chain fixture's
    // suites start it), so that these suites run beside them in one process.
    static void SetUpTestSuite() { InitValidationOnce(); }

    /** Writes a whole wallet file of kind (descriptor, legacy, with "-encrypted"). */
    void MakeFile(const std::string& kind)
    {
        fs::create_directories(WalletDir());
        RunRecordCodec("--make " + kind + " '" + WalletFile().string() + "'");
    }
    /** The records of that kind as the codec's JSON lines. */
    static std::vector<UniValue> Spec(const std::string& kind)
    {
        std::vector<UniValue> out;
        for (const std::string& line : RunRecordCodec("--make-spec " + kind)) {
            UniValue v;
            EXPECT_TRUE(v.read(line)) << line;
            out.push_back(v);
        }
        return out;
    }
    /** Writes (or replaces) records given as codec JSON lines. */
    void Put(const std::vector<std::string>& lines) { RunRecordCodec("--write '" + WalletFile().string() + "'", lines); }
    /** The key and value hex of one codec JSON line. */
    static std::pair<std::string, std::string> Encode(const std::string& line)
    {
        const auto out = RunRecordCodec("--encode", {line});
        EXPECT_EQ(out.size(), 1U);
        const size_t blank = out.at(0).find(' ');
        return {out.at(0).substr(0, blank), out.at(0).substr(blank + 1)};
    }
    void PutRaw(const std::string& key_hex, const std::string& value_hex)
    {
        Sqlite3(WalletFile(), "INSERT OR REPLACE INTO main VALUES(x'" + key_hex + "', x'" + value_hex + "')");
    }
    void EraseWhere(const std::string& condition) { Sqlite3(WalletFile(), "DELETE FROM main WHERE " + condition); }
    /** The SQL condition for records of one type. */
    static std::string OfType(const std::string& type)
    {
        std::string hex = strprintf("%02X", type.size());
        for (const char c : type) hex += strprintf("%02X", static_cast<unsigned char>(c));
        return "hex(substr(key, 1, " + std::to_string(type.size() + 1) + ")) = '" + hex + "'";
    }
    std::string Count(const std::string& condition)
    {
        std::string out = Sqlite3(WalletFile(), "SELECT count(*) FROM main WHERE " + condition);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    /** Loads the file into a new wallet without a chain (closing one loaded before). */
    wallet::DBLoadResult Load()
    {
        m_wallet.reset();
        m_wallet = std::make_unique<wallet::CWallet>(nullptr, "w", OpenWallet());
        bilingual_str error;
        return m_wallet->LoadWallet(error);
    }
    void Close() { m_wallet.reset(); }

    std::unique_ptr<wallet::CWallet> m_wallet;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_WALLET_LOAD_SETUP_H
