// The wallet object's state: defaults, flags, versions, directory and names,
// over real wallet files read back with the sqlite3 tool.

#include <chainparamsbase.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/wallet_object_setup.h>
#include <util/args.h>
#include <wallet/wallet.h>
#include <wallet/walletdb/txn.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace wallet;

namespace test {
namespace {

// Compares a wallet object's fields in memory with the records it leaves in its SQLite file, then
// covers the wallet directory lookup, log prefixes, internal checks and backup. RecordHex and
// CountRecords close the wallet's connection, query the file with the sqlite3 tool and open it
// again, so they show what was really stored. These helpers and Db() act on the database of the
// wallet made last, which that wallet owns, so it must still be alive when they are used. The
// death test stands apart, on a dummy database without the fixture.
class WalletObject : public WalletObjectTest
{
};

/** The little-endian hex of the low bytes of value. */
std::string LeHex(uint64_t value, int bytes)
{
    std::vector<unsigned char> out;
    // Lowest byte first: LeHex(130000, 4) splits 0x0001fbd0 into d0, fb, 01, 00 and gives
    // "d0fb0100". bytes must not exceed 8, as shifting a 64-bit value by 64 is undefined.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return HexStr(out);
}

TEST_F(WalletObject, NewObjectHasTheDefaults)
{
    auto w = MakeWallet("alpha");
    LOCK(w->m_wallet_lock);
    // Each entry pairs the actual value with the expected one, both as int64_t, so that one loop
    // can compare them and name the field that differs. Booleans become 0 or 1, and container
    // sizes are added up, so a sum of 0 means that all of them are empty.
    const std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> fields{
        {"m_wallet_version", {w->m_wallet_version, 10500}},
        {"m_wallet_flags", {static_cast<int64_t>(w->m_wallet_flags.load()), 0}},
        {"m_last_block_processed_height", {w->m_last_block_processed_height, -1}},
        {"m_last_block_processed null", {w->m_last_block_processed.IsNull(), 1}},
        {"m_master_key empty", {w->m_master_key.empty(), 1}},
        {"m_abort_rescan", {w->m_abort_rescan.load(), 0}},
        {"m_scanning", {w->m_scanning.load(), 0}},
        {"m_scan_start_time", {w->m_scan_start_time.load(), 0}},
        {"m_scan_progress is 0", {w->m_scan_progress.load() == 0.0, 1}},
        {"m_next_resend_time", {w->m_next_resend_time, 0}},
        {"m_broadcast_transactions", {w->GetBroadcastTransactions(), 0}},
        {"m_best_block_time", {w->m_best_block_time.load(), 0}},
        {"managers", {static_cast<int64_t>(w->m_spk_managers.size() + w->m_external_spk_managers.size() +
                                           w->m_internal_spk_managers.size()),
                      0}},
        {"transactions", {static_cast<int64_t>(w->mapWallet.size() + w->m_ordered_txs.size() + w->m_tx_spends.size()), 0}},
        {"m_order_pos_next", {w->m_order_pos_next, 0}},
        {"master keys", {static_cast<int64_t>(w->m_master_keys.size()), 0}},
        {"m_master_key_max_id", {w->m_master_key_max_id, 0}},
        {"address book and locked coins", {static_cast<int64_t>(w->m_address_book.size() + w->m_locked_coins.size()), 0}},
        {"m_unlocked_until", {w->m_unlocked_until, 0}},
        {"m_pay_tx_fee", {w->m_pay_tx_fee.GetFeePerK(), 0}},
        {"m_confirm_target", {w->m_confirm_target, 6}},
        {"m_spend_zero_conf_change", {w->m_spend_zero_conf_change, 1}},
        {"m_signal_rbf", {w->m_signal_rbf, 0}},
        {"m_allow_fallback_fee", {w->m_allow_fallback_fee, 1}},
        {"m_min_fee", {w->m_min_fee.GetFeePerK(), 100000}},
        {"m_fallback_fee", {w->m_fallback_fee.GetFeePerK(), 100000}},
        {"m_discard_rate", {w->m_discard_rate.GetFeePerK(), 10000}},
        {"m_max_aps_fee", {w->m_max_aps_fee, 0}},
        {"m_default_address_type", {static_cast<int64_t>(w->m_default_address_type), static_cast<int64_t>(OutputType::BECH32)}},
        {"m_default_change_type set", {w->m_default_change_type.has_value(), 0}},
        {"m_default_max_tx_fee", {w->m_default_max_tx_fee, 10'000'000'000}},
        {"chain", {w->HaveChain(), 0}},
        {"locked", {w->IsLocked(), 0}},
        {"crypted", {w->IsCrypted(), 0}},
    };
    for (const auto& [name, values] : fields) EXPECT_EQ(values.first, values.second) << name;
    EXPECT_EQ(w->GetName(), "alpha");
    // The wallet holds the very counting database it was given, so failures set through Db() reach
    // its writes.
    EXPECT_EQ(&w->GetDatabase(), &Db());
    // Nothing is written by construction.
    EXPECT_EQ(Sql("SELECT count(*) FROM main"), "0\n");
}

TEST_F(WalletObject, FlagTableAndLoadedWords)
{
    const std::vector<std::pair<std::string, uint64_t>> expected{
        {"avoid_reuse", 1ULL << 0},          {"key_origin_metadata", 1ULL << 1}, {"last_hardened_xpub_cached", 1ULL << 2},
        {"disable_private_keys", 1ULL << 32}, {"blank", 1ULL << 33},              {"descriptor_wallet", 1ULL << 34},
        {"external_signer", 1ULL << 35}};
    // Equal sizes together with the lookup of each name below rule out an extra flag in the map as
    // well as a missing one.
    ASSERT_EQ(WALLET_FLAG_MAP.size(), expected.size());
    uint64_t all = 0;
    for (const auto& [name, bit] : expected) {
        ASSERT_TRUE(WALLET_FLAG_MAP.count(name)) << name;
        EXPECT_EQ(static_cast<uint64_t>(WALLET_FLAG_MAP.at(name)), bit) << name;
        all |= bit;
    }
    EXPECT_EQ(KNOWN_WALLET_FLAGS, all);
    EXPECT_EQ(MUTABLE_WALLET_FLAGS, uint64_t{WALLET_FLAG_AVOID_REUSE});
    ASSERT_EQ(WALLET_FLAG_CAVEATS.size(), 1u);
    EXPECT_EQ(WALLET_FLAG_CAVEATS.at(WALLET_FLAG_AVOID_REUSE).rfind("You need to rescan the blockchain", 0), 0u);

    auto w = MakeWallet();
    const uint64_t start = WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_AVOID_REUSE;
    ASSERT_TRUE(w->LoadWalletFlags(start));
    struct Case {
        std::string name;
        uint64_t word;
        bool accepted;
    };
    // An unknown bit from 32 up refuses the word, while an unknown lower bit is let through and
    // kept. An accepted word replaces the old one instead of being merged into it, and a refused
    // one leaves the old word as it was.
    for (const Case& c : std::vector<Case>{{"unknown mandatory bit 36", start | (1ULL << 36), false},
                                           {"unknown mandatory bit 63", 1ULL << 63, false},
                                           {"unknown optional bit 5", start | (1ULL << 5), true},
                                           {"every known bit", KNOWN_WALLET_FLAGS, true}}) {
        const uint64_t before = w->m_wallet_flags;
        EXPECT_EQ(w->LoadWalletFlags(c.word), c.accepted) << c.name;
        EXPECT_EQ(w->m_wallet_flags.load(), c.accepted ? c.word : before) << c.name;
    }

    // The word now holds the blank bit alone. Asking for blank and descriptors together still
    // gives true, so one matching bit is enough; descriptors with avoid_reuse gives false, as
    // neither is set.
    ASSERT_TRUE(w->LoadWalletFlags(WALLET_FLAG_BLANK_WALLET));
    EXPECT_TRUE(w->IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET | WALLET_FLAG_DESCRIPTORS));
    EXPECT_TRUE(w->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET));
    EXPECT_FALSE(w->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_AVOID_REUSE));
    // Loading writes nothing.
    EXPECT_EQ(CountRecords("flags"), 0);
}

TEST_F(WalletObject, FlagChangesWriteTheWholeWord)
{
    auto w = MakeWallet();
    // Bit 7 is not a known flag but lies in the optional half, so it is accepted and has to
    // survive the later writes of other flags.
    ASSERT_TRUE(w->AddWalletFlags(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET | (1ULL << 7)));
    EXPECT_EQ(RecordHex("flags"), LeHex(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET | (1ULL << 7), 8));
    w->SetWalletFlag(WALLET_FLAG_AVOID_REUSE);
    EXPECT_EQ(RecordHex("flags"), LeHex(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET | (1ULL << 7) | 1, 8));
    {
        // The inner scope closes the batch before RecordHex takes the connection away.
        WalletBatch batch(w->GetDatabase());
        w->UnsetBlankWalletFlag(batch);
    }
    w->UnsetWalletFlag(1ULL << 7);
    EXPECT_EQ(w->m_wallet_flags.load(), WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_AVOID_REUSE);
    // Bits 34 and 0 are left, stored as "0100000004000000".
    EXPECT_EQ(RecordHex("flags"), LeHex(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_AVOID_REUSE, 8));
}

// Unsets made while another thread commits the wallet's writes, as
// setwalletflag calls beside the mempool's notifications: the unset's batch,
// which reads the connection's transaction state when it closes, is made and
// closed under the wallet lock too (ThreadSanitizer saw the race).
TEST_F(WalletObject, FlagUnsetsBesideAnotherThreadsCommits)
{
    constexpr int ROUNDS = 200;
    auto w = MakeWallet();
    ASSERT_TRUE(w->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
    std::thread committer([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            // Taken before the transaction opens and released after it is gone, so the other
            // thread's flag changes cannot fall inside it.
            LOCK(w->m_wallet_lock);
            WalletTxn txn(w->GetDatabase());
            // Even rounds set the blank flag and odd ones clear it. The last round is 199, so the
            // flag ends cleared; ROUNDS must stay even for the final comparison to hold.
            if (i % 2 == 0) {
                w->SetWalletFlag(WALLET_FLAG_BLANK_WALLET);
            } else {
                WalletBatch batch(w->GetDatabase());
                w->UnsetBlankWalletFlag(batch);
            }
            EXPECT_TRUE(txn.Commit());
        }
    });
    for (int i = 0; i < ROUNDS; ++i) {
        w->SetWalletFlag(WALLET_FLAG_AVOID_REUSE);
        w->UnsetWalletFlag(WALLET_FLAG_AVOID_REUSE);
    }
    // The thread must be finished before RecordHex, which closes the connection both threads write
    // through. Each thread's last change clears its own flag, so any other bit left in the word
    // would be a lost update.
    committer.join();
    EXPECT_EQ(w->m_wallet_flags.load(), WALLET_FLAG_DESCRIPTORS);
    EXPECT_EQ(RecordHex("flags"), LeHex(WALLET_FLAG_DESCRIPTORS, 8));
}

TEST_F(WalletObject, FailedFlagWriteRestoresTheOldWordAndThrows)
{
    struct Case {
        std::string name;
        std::function<void(CWallet&)> change;
        std::string error;
    };
    // Both unset cases expect the same text, since the plain call and the one with a caller's
    // batch report from the same inner function.
    const std::vector<Case> cases{
        {"set", [](CWallet& w) { w.SetWalletFlag(WALLET_FLAG_AVOID_REUSE); }, "SetWalletFlag: writing wallet flags failed"},
        {"unset", [](CWallet& w) { w.UnsetWalletFlag(WALLET_FLAG_BLANK_WALLET); },
         "UnsetWalletFlagWithDB: writing wallet flags failed"},
        {"unset blank in a batch",
         [](CWallet& w) {
             WalletBatch batch(w.GetDatabase());
             w.UnsetBlankWalletFlag(batch);
         },
         "UnsetWalletFlagWithDB: writing wallet flags failed"},
        {"add", [](CWallet& w) { w.AddWalletFlags(WALLET_FLAG_DISABLE_PRIVATE_KEYS); },
         "AddWalletFlags: writing wallet flags failed"},
    };
    for (const Case& c : cases) {
        // c refers into the vector, so the pointer difference is its index and the names run from
        // "w_0" to "w_3". A repeated name would reopen the file of the case before.
        auto w = MakeWallet("w_" + std::to_string(&c - cases.data()));
        const uint64_t word = WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET;
        // Stored while writes still work, so that there is an old word to fall back to both in
        // memory and in the file.
        w->SetWalletFlag(word);
        Db().FailWrites("flags");
        try {
            c.change(*w);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.name;
        }
        EXPECT_EQ(w->m_wallet_flags.load(), word) << c.name;
        Db().FailWrites("");
        EXPECT_EQ(RecordHex("flags"), LeHex(word, 8)) << c.name;
    }
}

TEST_F(WalletObject, VersionRisesOnlyAndIsStoredAboveEncryption)
{
    auto w = MakeWallet();
    LOCK(w->m_wallet_lock);
    // 40000 itself is not stored, as the count below shows; the record first appears with 130000.
    w->SetMinVersion(FEATURE_ENCRYPTION);
    EXPECT_EQ(w->m_wallet_version, 40000);
    EXPECT_TRUE(w->CanSupportFeature(FEATURE_ENCRYPTION));
    EXPECT_FALSE(w->CanSupportFeature(FEATURE_HD));
    EXPECT_EQ(CountRecords("minversion"), 0);

    w->SetMinVersion(FEATURE_HD);
    EXPECT_EQ(w->m_wallet_version, 130000);
    EXPECT_EQ(RecordHex("minversion"), LeHex(130000, 4));

    // Asking for a lower version is silently ignored and leaves the higher one in place.
    w->SetMinVersion(FEATURE_BASE);
    EXPECT_EQ(w->m_wallet_version, 130000);
    {
        // Through the caller's batch, inside its transaction.
        WalletBatch batch(w->GetDatabase());
        ASSERT_TRUE(batch.TxnBegin());
        w->SetMinVersion(FEATURE_LATEST, &batch);
        ASSERT_TRUE(batch.TxnCommit());
    }
    EXPECT_EQ(RecordHex("minversion"), LeHex(169900, 4));
    // A failed version write is not an error.
    auto other = MakeWallet("other");
    // Db() now means the database of other, not of w, and so does the CountRecords call at the
    // end. The version in memory still rises to 139900 although no record is stored.
    Db().FailWrites("minversion");
    other->SetMinVersion(FEATURE_HD_SPLIT);
    EXPECT_EQ(WITH_LOCK(other->m_wallet_lock, return other->m_wallet_version), 139900);
    Db().FailWrites("");
    EXPECT_EQ(CountRecords("minversion"), 0);
}

TEST_F(WalletObject, ClosestWalletFeature)
{
    // Rounds down to the highest feature version not above the given one: 150000 gives 139900 and
    // 129999 gives 60000. Anything below 10500, negative numbers included, gives 0, and anything
    // above the last feature gives 169900.
    const std::vector<std::pair<int, int>> cases{{0, 0},           {10499, 0},         {10500, 10500},   {39999, 10500},
                                                 {40000, 40000},   {60000, 60000},     {129999, 60000},  {130000, 130000},
                                                 {150000, 139900}, {159900, 159900},   {169899, 159900}, {169900, 169900},
                                                 {200000, 169900}, {-5, 0}};
    for (const auto& [version, closest] : cases) {
        EXPECT_EQ(static_cast<int>(GetClosestWalletFeature(version)), closest) << version;
    }
}

TEST_F(WalletObject, WalletDirectory)
{
    const fs::path datadir = Dir() / "data";
    fs::create_directories(datadir / "regtest");
    ScopedArg data("-datadir", datadir.string());
    // Paths already looked up are cached, so without this the new -datadir would not be seen. The
    // call at the end drops this test's directory again for the tests that follow.
    gArgs.ClearPathCache();
    {
        // A directory that does not exist yields an empty path and is not replaced by the default.
        ScopedArg missing("-walletdir", (Dir() / "missing").string());
        EXPECT_EQ(GetWalletDir(), fs::path());
    }
    {
        // A given directory is used as it stands, with no "regtest" part added.
        ScopedArg given("-walletdir", (Dir() / "data").string());
        EXPECT_EQ(GetWalletDir(), datadir);
    }
    {
        // A file is no directory.
        fs::ofstream(Dir() / "file") << "x";
        ScopedArg file("-walletdir", (Dir() / "file").string());
        EXPECT_EQ(GetWalletDir(), fs::path());
    }
    EXPECT_EQ(GetWalletDir(), datadir / "regtest");
    // The default moves to "wallets" as soon as that directory exists. No cache is cleared in
    // between, so the choice is made anew at each call.
    fs::create_directories(datadir / "regtest" / "wallets");
    EXPECT_EQ(GetWalletDir(), datadir / "regtest" / "wallets");
    gArgs.ClearPathCache();
}

TEST_F(WalletObject, DisplayNamesPrefixEveryLogLine)
{
    auto unnamed = MakeWallet("");
    auto alpha = MakeWallet("alpha");
    EXPECT_EQ(unnamed->GetDisplayName(), "[default wallet]");
    EXPECT_EQ(alpha->GetDisplayName(), "[alpha]");
    // The arguments mix a std::string, a negative, an unsigned and a floating value, to show that
    // the prefix does not shift or disturb the formatting.
    alpha->WalletLogPrintf("probe %s %d %u %.1f\n", std::string("text"), -3, 7u, 2.5);
    unnamed->WalletLogPrintf("plain probe\n");
    EXPECT_TRUE(m_log.Has("[alpha] probe text -3 7 2.5\n")) << m_log.Text();
    EXPECT_TRUE(m_log.Has("[default wallet] plain probe\n")) << m_log.Text();
}

// Never disconnected by the death test, which needs a listener still attached when its wallet is
// destroyed.
void ListenToNothing() {}

// On a database that keeps nothing: a dying child leaves no file behind.
TEST(WalletObjectDeathTest, InternalChecksStopTheProgram)
{
    // In this style the child starts the test program afresh and runs up to the tested statement,
    // instead of going on from a fork that may have caught other threads midway.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto make = [] { return std::make_unique<CWallet>(nullptr, "probe", CreateDummyWalletDatabase()); };
    struct Case {
        std::string name;
        std::function<void()> run;
        std::string check;
    };
    // The check texts are regular expressions searched for in the child's error output, where the
    // failed condition is printed. "NotifyUnload.empty" stops short of the parentheses, which
    // would be read as a group.
    const std::vector<Case> cases{
        {"chain without one", [&] { make()->chain(); }, "m_chain"},
        {"last block before one", [&] {
             auto w = make();
             LOCK(w->m_wallet_lock);
             // No block was processed yet, so the height is still the initial -1.
             w->GetLastBlockHeight();
         }, "m_last_block_processed_height >= 0"},
        {"unknown mandatory flag added", [&] { make()->AddWalletFlags(1ULL << 40); }, "flags & KNOWN_WALLET_FLAGS"},
        {"unload listener left", [&] {
             auto w = make();
             // Nothing fails here: the check is reached when w is destroyed at the end of the
             // lambda.
             w->NotifyUnload.connect(&ListenToNothing);
         }, "NotifyUnload.empty"},
        {"no database", [] { CWallet(nullptr, "e", nullptr); }, "m_database"},
    };
    for (const Case& c : cases) EXPECT_DEATH(c.run(), c.check) << c.name;
}

TEST_F(WalletObject, BackupCopiesTheFileAndCloseReleasesIt)
{
    auto w = MakeWallet();
    w->SetWalletFlag(WALLET_FLAG_AVOID_REUSE);
    w->Flush();
    const fs::path copy = Dir() / "backup.dat";
    ASSERT_TRUE(w->BackupWallet(copy.string()));
    // RecordHex reads only the wallet's own file, so the copy is queried directly. The key is the
    // length byte 05 followed by the letters of "flags", and avoid_reuse is bit 0, so the value is
    // "0100000000000000".
    EXPECT_EQ(Sqlite3(copy, "SELECT lower(hex(value)) FROM main WHERE key = x'05666c616773'"), LeHex(1, 8) + "\n");
    // Missing parent directories are not created, and the failure comes back as false, not as an
    // exception.
    EXPECT_FALSE(w->BackupWallet((Dir() / "no" / "such" / "dir" / "b.dat").string()));
    w->Close();
}

} // namespace
} // namespace test
