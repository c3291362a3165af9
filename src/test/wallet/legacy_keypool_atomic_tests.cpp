// What a failure or a kill in the middle of a seed change or a key-pool top-up
// leaves in memory and in the wallet file: all of it or none of it.

#include <test/wallet/keyman_test_storage.h>
#include <util/strencodings.h>
#include <wallet/scriptpubkeyman/legacy.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wallet;

namespace {

// Checks that a seed change reaches the wallet file whole or not at all, that a top-up cut short
// by a kill does the same, and that a top-up stopped by a write error keeps what it had written.
// The first three tests inject write errors or hold an outer transaction open, then compare the
// manager's memory and the file. The last two run the wallet in a forked child, kill it through
// KillDuring and inspect the file it left. Seed ids are read with sqlite3 after the wallet's own
// connection is closed or its process is dead.
class LegacyKeyPoolAtomicity : public test::KeymanTest
{
protected:
    /** The seed ids named by the file's "hdchain" and "pqhdchain" records, as
     *  sqlite3 reads them (both start at byte 9 of the value). */
    std::pair<std::string, std::string> StoredSeeds(const fs::path& file)
    {
        const auto seed_of = [&](const std::string& type) {
            // A record's key is its type name behind one length byte: "hdchain" is looked up as 07
            // plus the hex of its seven letters, "pqhdchain" as 09 plus nine. The match is on the
            // whole key, so neither type can pick up the other's record.
            const std::string key = HexStr(std::vector<unsigned char>{(unsigned char)type.size()}) +
                                    HexStr(std::vector<unsigned char>(type.begin(), type.end()));
            return Sqlite3(file, "SELECT lower(hex(substr(value, 9, 20))) FROM main WHERE lower(hex(key)) = '" + key + "'");
        };
        return {seed_of("hdchain"), seed_of("pqhdchain")};
    }
    static std::string Hex(const CKeyID& id) { return HexStr(Span<const unsigned char>(id.begin(), id.size())); }
};

TEST_F(LegacyKeyPoolAtomicity, FailedSeedChangeLeavesBothChainsAsTheyWere)
{
    struct Fault {
        const char* record;
        const char* error;
    };
    // Each fault hits a different write of the same transaction. With "flags" both chain records
    // are already written when the error comes, so that round has the most to roll back.
    for (const Fault& fault : {Fault{"hdchain", "AddHDChain: writing chain failed"},
                               Fault{"pqhdchain", "SetHDSeed: writing post-quantum HD chain failed"},
                               Fault{"flags", "UnsetWalletFlagWithDB: writing wallet flags failed"}}) {
        SCOPED_TRACE(fault.record);
        test::KeymanTestStorage storage(WalletDir() / fault.record);
        LegacyScriptPubKeyMan spk(storage);
        const CPubKey first = spk.GenerateNewSeed();
        spk.SetHDSeed(first);
        // Set after the first seed change, because a successful SetHDSeed clears this flag. The
        // second change must find it set, or there would be no flags write to fail.
        storage.flags = WALLET_FLAG_BLANK_WALLET;
        const CHDChain chain = spk.GetHDChain();
        const PQHDChain pq_chain = spk.GetPQHDChain();

        const CPubKey second = spk.GenerateNewSeed();
        storage.db().FailWrites(fault.record);
        // Counting starts after GenerateNewSeed, so the one begin and one abort expected below
        // belong to SetHDSeed alone.
        storage.db().ResetCounts();
        try {
            spk.SetHDSeed(second);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), fault.error);
        }
        storage.db().FailWrites("");
        EXPECT_EQ(storage.db().begins, 1);
        EXPECT_EQ(storage.db().aborts, 1);
        EXPECT_EQ(storage.db().commits, 0);
        EXPECT_EQ(spk.GetHDChain(), chain);
        EXPECT_EQ(spk.GetPQHDChain(), pq_chain);
        // Had the change gone through, the first seed would now be listed as inactive; it is still
        // the active one.
        EXPECT_FALSE(spk.GetInactiveHDChain(first.GetID()));
        // The flag write comes last; before it the flag stays in memory too.
        if (std::string(fault.record) != "flags") {
            EXPECT_TRUE(storage.IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET));
        }
        // The new seed stays an ordinary key.
        EXPECT_TRUE(spk.HaveKey(second.GetID()));
        EXPECT_EQ(spk.KeyMetadata().at(second.GetID()).hdKeypath, "s");

        storage.CloseDatabase();
        EXPECT_EQ(StoredSeeds(storage.File()), std::make_pair(Hex(first.GetID()) + "\n", Hex(first.GetID()) + "\n"));
        storage.Reopen();
        // A retry succeeds.
        spk.SetHDSeed(second);
        EXPECT_EQ(spk.GetPQHDChain().seed_id, second.GetID());
    }
}

TEST_F(LegacyKeyPoolAtomicity, SeedChangeInsideAnOpenTransactionBelongsToIt)
{
    test::KeymanTestStorage storage(WalletDir());
    LegacyScriptPubKeyMan spk(storage);
    const CPubKey first = spk.GenerateNewSeed();
    spk.SetHDSeed(first);
    const CPubKey second = spk.GenerateNewSeed();
    {
        // The outer batch owns the transaction, so SetHDSeed must neither begin nor commit one. If
        // it committed, the abort below could no longer bring the first seed back to the file.
        WalletBatch owner(storage.GetDatabase());
        ASSERT_TRUE(owner.TxnBegin());
        storage.db().ResetCounts();
        spk.SetHDSeed(second);
        EXPECT_EQ(storage.db().begins, 0);
        EXPECT_EQ(storage.db().commits, 0);
        ASSERT_TRUE(owner.TxnAbort());
    }
    storage.CloseDatabase();
    EXPECT_EQ(StoredSeeds(storage.File()).second, Hex(first.GetID()) + "\n");
}

TEST_F(LegacyKeyPoolAtomicity, TopUpFailingPartWayKeepsWhatItWrote)
{
    test::KeymanTestStorage storage(WalletDir());
    LegacyScriptPubKeyMan spk(storage);
    spk.SetHDSeed(spk.GenerateNewSeed());
    // Five pool writes succeed and the sixth fails. TopUp then throws, yet commits the five
    // finished entries, unlike a failed seed change, which is rolled back.
    storage.db().FailWrites("pool", 5);
    storage.db().ResetCounts();
    try {
        spk.TopUp(10);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "AddKeypoolPubkeyWithDB: writing imported pubkey failed");
    }
    storage.db().FailWrites("");
    EXPECT_EQ(storage.db().commits, 1);
    EXPECT_EQ(spk.GetKeyPoolSize(), 5u);
    EXPECT_EQ(CountRecords(storage, "pool"), 5);
    EXPECT_EQ(CountRecords(storage, "key"), 1 + 6); // the seed, five pooled keys and the one whose entry failed
    // The failed entry's index stays spent; the next top-up carries on after it.
    ASSERT_TRUE(spk.TopUp(10));
    // Index 6 belonged to the failed entry and is missing for good. Five external keys were there,
    // so five more, 7 to 11, make up the ten.
    EXPECT_EQ(spk.ExternalKeyPool(), (std::set<int64_t>{1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));
}

/** Forks a child that runs fn, kills it with SIGKILL once ready_fd has given a
 *  byte and delay has passed, and reaps it. False when the child ended by itself. */
template <typename Fn>
bool KillDuring(Fn fn, std::chrono::milliseconds delay)
{
    int ready[2];
    if (::pipe(ready) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(ready[0]);
        fn(ready[1]);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    // The parent has closed its copy of the write end, so a child that dies before reporting makes
    // this read return 0 instead of blocking forever.
    const bool got_ready = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (got_ready) std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that called _exit before the kill shows a normal exit status, not a signal, and the
    // round is reported as not killed.
    return got_ready && WIFSIGNALED(status);
}

TEST_F(LegacyKeyPoolAtomicity, KilledSeedChangesNeverSplitTheChains)
{
    {
        // This scope closes the database before the first fork; an SQLite connection must not be
        // carried into a child process.
        test::KeymanTestStorage storage(WalletDir());
        LegacyScriptPubKeyMan spk(storage);
        spk.SetHDSeed(spk.GenerateNewSeed());
    }
    std::mt19937 rng(63);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool killed = KillDuring(
            [&](int ready) {
                try {
                    test::KeymanTestStorage storage(WalletDir());
                    LegacyScriptPubKeyMan spk(storage);
                    if (::write(ready, "r", 1) != 1) ::_exit(1);
                    // Seed changes follow one another without end, so the kill is what stops the
                    // child and may land at any point of a change.
                    for (;;) spk.SetHDSeed(spk.GenerateNewSeed());
                } catch (...) {
                    ::_exit(1);
                }
            },
            std::chrono::milliseconds(20 + rng() % 80));
        ASSERT_TRUE(killed);
        const auto [hd, pq] = StoredSeeds(WalletFile());
        // Forty hex digits and a newline. Without this check two missing records would compare as
        // equal.
        ASSERT_EQ(hd.size(), 41u) << hd;
        EXPECT_EQ(hd, pq);
    }
    // The record codec reads the same from the last file.
    std::string hd_seed, pq_seed;
    for (const std::string& line : test::RunRecordCodec("--decode '" + WalletFile().string() + "'")) {
        // The search text is 12 characters long, so the id's 40 digits start at at + 12.
        const size_t at = line.find("\"seed_id\": \"");
        if (line.rfind("[\"hdchain\"", 0) == 0) hd_seed = line.substr(at + 12, 40);
        if (line.rfind("[\"pqhdchain\"", 0) == 0) pq_seed = line.substr(at + 12, 40);
    }
    EXPECT_EQ(hd_seed.size(), 40u);
    EXPECT_EQ(hd_seed, pq_seed);
    EXPECT_EQ(hd_seed + "\n", StoredSeeds(WalletFile()).first);
}

TEST_F(LegacyKeyPoolAtomicity, KilledTopUpLeavesAllOrNothing)
{
    std::mt19937 rng(2000);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path dir = WalletDir() / ("r" + std::to_string(round));
        fs::create_directories(dir);
        const bool killed = KillDuring(
            [&](int ready) {
                try {
                    test::KeymanTestStorage storage(dir);
                    LegacyScriptPubKeyMan spk(storage);
                    spk.SetHDSeed(spk.GenerateNewSeed());
                    // Reported after the seed is stored, so the seed's own key record is in the
                    // file whenever the kill comes.
                    if (::write(ready, "r", 1) != 1) ::_exit(1);
                    spk.TopUp(1000);
                    // Returning would end the child by itself, and KillDuring would then report
                    // false.
                    for (;;) ::pause(); // done: wait for the kill
                } catch (...) {
                    ::_exit(1);
                }
            },
            std::chrono::milliseconds(50 + round * 150 + rng() % 50));
        ASSERT_TRUE(killed);
        test::KeymanTestStorage storage(dir);
        const int pool = CountRecords(storage, "pool");
        // 1000 external and 1000 internal entries share one transaction, so a number in between
        // would mean it was split.
        EXPECT_TRUE(pool == 0 || pool == 2000) << pool;
        const int keys = CountRecords(storage, "key");
        EXPECT_EQ(keys, 1 + pool);
    }
}

} // namespace
