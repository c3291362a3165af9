#ifndef ZELNO_TEST_WALLET_WALLET_TEST_SETUP_H
#define ZELNO_TEST_WALLET_WALLET_TEST_SETUP_H

#include <chainparams.h>
#include <chainparamsbase.h>
#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <wallet/db.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace test {

/** A key or value stream holding these bytes. */
inline CDataStream StreamOf(const std::string& bytes)
{
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss.write(bytes.data(), bytes.size());
    return ss;
}

/** Regtest parameters, a temporary directory and a capture of the log. */
class WalletStorageTest : public ::testing::Test
{
protected:
    WalletStorageTest() { SelectParams(CBaseChainParams::REGTEST); }

    fs::path Dir() const { return fs::path(m_dir.path().string()); }
    /** Runs the sqlite3 command-line tool on file and returns its output. */
    static std::string Sqlite3(const fs::path& file, const std::string& sql)
    {
        int status = -1;
        const std::string out = RunCommand("sqlite3 '" + file.string() + "' \"" + sql + "\" 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    static CDataStream Stream(const std::string& bytes) { return StreamOf(bytes); }

    TempDir m_dir;
    LogCapture m_log{m_dir.path()};
};

} // namespace test

#endif // ZELNO_TEST_WALLET_WALLET_TEST_SETUP_H
