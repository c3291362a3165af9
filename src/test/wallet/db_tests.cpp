// The storage interface itself: the dummy database and the flush job.

#include <test/wallet/wallet_test_setup.h>
#include <util/time.h>
#include <wallet/walletdb.h>

using namespace wallet;

namespace {

TEST(DummyDatabase, RawOperationsSucceedTypedReadsFail)
{
    auto db = CreateDummyWalletDatabase();
    EXPECT_EQ(db->Filename(), "dummy");
    EXPECT_EQ(db->Format(), "dummy");
    auto batch = db->MakeBatch();
    CDataStream value(SER_STORAGE, CLIENT_VERSION);
    EXPECT_TRUE(batch->ReadKey(test::StreamOf("k"), value));
    EXPECT_TRUE(value.empty());
    EXPECT_TRUE(batch->WriteKey(test::StreamOf("k"), test::StreamOf("v"), false));
    EXPECT_TRUE(batch->EraseKey(test::StreamOf("k")));
    EXPECT_TRUE(batch->HasKey(test::StreamOf("k")));
    EXPECT_TRUE(batch->TxnBegin() && batch->TxnCommit() && batch->TxnAbort());
    int read = 7;
    EXPECT_FALSE(batch->Read(std::string("k"), read));
    EXPECT_EQ(read, 7);
    // A walk ends at once.
    bool complete = false;
    CDataStream k(SER_STORAGE, CLIENT_VERSION), v(SER_STORAGE, CLIENT_VERSION);
    ASSERT_TRUE(batch->StartCursor());
    EXPECT_TRUE(batch->ReadAtCursor(k, v, complete));
    EXPECT_TRUE(complete);
}

/** A database that counts the flushes asked of it. */
class CountingDatabase : public DummyDatabase
{
public:
    bool PeriodicFlush() override
    {
        ++flushes;
        return answer;
    }
    int flushes{0};
    bool answer{true};
};

TEST(MaybeCompactWalletDB, FlushesOnlyAfterTwoQuietSeconds)
{
    CountingDatabase db;
    std::vector<WalletDatabase*> dbs{&db};
    int64_t now = 1'700'000'000;
    SetMockTime(now);

    db.IncrementUpdateCounter();
    MaybeCompactWalletDB(dbs); // sees the change
    EXPECT_EQ(db.flushes, 0);
    SetMockTime(++now);
    MaybeCompactWalletDB(dbs); // one second quiet: not yet
    EXPECT_EQ(db.flushes, 0);
    SetMockTime(++now);
    MaybeCompactWalletDB(dbs); // two seconds: flushed
    EXPECT_EQ(db.flushes, 1);
    SetMockTime(now += 10);
    MaybeCompactWalletDB(dbs); // flushed at this count already
    EXPECT_EQ(db.flushes, 1);

    // A counter that changes on every run never flushes.
    for (int i = 0; i < 5; ++i) {
        db.IncrementUpdateCounter();
        SetMockTime(now += 3);
        MaybeCompactWalletDB(dbs);
    }
    EXPECT_EQ(db.flushes, 1);

    // A backend that never reports a flush is asked again on every quiet run.
    db.answer = false;
    SetMockTime(now += 3);
    MaybeCompactWalletDB(dbs);
    MaybeCompactWalletDB(dbs);
    EXPECT_EQ(db.flushes, 3);
    SetMockTime(0);
}

} // namespace
