// Loading and creating wallets by name: the loading set, the already-loaded
// refusal, failures that leave nothing behind, and encryption at creation.

#include <test/wallet/wallet_by_name_setup.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace wallet;

namespace test {
namespace {

// Drives wallet creation and loading by name through the fixture's Create, Load and Unload, then
// checks the returned status, the error text and what remains on disk. Listing supplies the disk
// side: a set of relative paths taken before a failed creation must equal the one taken after it.
// Tests that need to act in the middle of a load register a HandleLoadWallet callback, which can
// hold the load up or throw from inside it. A test that keeps its own pointer to a wallet resets
// it before passing that wallet to Unload.
class LoadByName : public WalletByNameTest
{
protected:
    /** Every entry below the wallet directory (its log file aside). */
    std::set<std::string> Listing() const
    {
        std::set<std::string> out;
        // A default-constructed iterator is the end marker. The walk is recursive, so a leftover
        // parent such as "a" or "a/b" shows up as well as the innermost directory.
        for (fs::recursive_directory_iterator it(WalletDir()), end; it != end; ++it) {
            const std::string rel = fs::relative(it->path(), WalletDir()).string();
            // The whole relative path is compared, so only a top-level debug.log is skipped;
            // "a/debug.log" would still be listed.
            if (rel != "debug.log") out.insert(rel);
        }
        return out;
    }
};

TEST_F(LoadByName, TwoThreadsLoadingOneName)
{
    ASSERT_TRUE(Create("w", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET)) << m_error.original;
    Unload(GetWallet("w"));

    // The first load waits inside its creation (in a load callback) until the
    // second has been refused.
    std::mutex mutex;
    std::condition_variable cv;
    // Both flags are read and written under the mutex. They keep the state that a notification
    // alone would lose if it came before the other side began to wait.
    bool first_inside = false;
    bool second_done = false;
    auto handler = HandleLoadWallet([&](std::unique_ptr<interfaces::Wallet>) {
        std::unique_lock<std::mutex> lock(mutex);
        first_inside = true;
        cv.notify_all();
        // Waiting releases the mutex, which lets the main thread take it and see first_inside. The
        // predicate also covers spurious wakeups.
        cv.wait(lock, [&] { return second_done; });
    });
    // The loader thread gets its own outputs, because the second load reports through m_status and
    // m_error while the first is still running.
    DatabaseStatus first_status;
    bilingual_str first_error;
    std::vector<bilingual_str> first_warnings;
    std::shared_ptr<CWallet> first;
    std::thread loader([&] {
        DatabaseOptions options;
        first = LoadWallet(*m_chain, "w", std::nullopt, options, first_status, first_error, first_warnings);
    });
    {
        // The block ends the lock before the second load. The same mutex is taken again further
        // down, and a std::mutex must not be locked twice by one thread.
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return first_inside; });
    }
    std::shared_ptr<CWallet> second = Load("w");
    EXPECT_FALSE(second);
    EXPECT_EQ(m_error.original, "Wallet already loading.");
    EXPECT_EQ(m_status, DatabaseStatus::LOAD_FAILED);
    {
        std::lock_guard<std::mutex> lock(mutex);
        second_done = true;
    }
    cv.notify_all();
    // The join comes before first and first_error are read, so the loader's writes to them are
    // complete and visible here.
    loader.join();
    // The callback refers to locals of this test by reference; it is removed before the name is
    // loaded again.
    handler.reset();
    ASSERT_TRUE(first) << first_error.original;
    EXPECT_EQ(GetWallet("w"), first);

    // Loaded: a third load is refused before the file is touched.
    second = Load("w");
    EXPECT_FALSE(second);
    // The status tells the two refusals apart: LOAD_FAILED while another load is in progress,
    // ALREADY_LOADED once it has finished.
    EXPECT_EQ(m_status, DatabaseStatus::ALREADY_LOADED);
    EXPECT_EQ(m_error.original, "Wallet \"w\" is already loaded.");
    first.reset();
    Unload(GetWallet("w"));
    // Both loads are over: the name loads again.
    EXPECT_TRUE(Load("w")) << m_error.original;
}

TEST_F(LoadByName, ExceptionInsideCreateLeavesTheNameLoadable)
{
    ASSERT_TRUE(Create("x", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET)) << m_error.original;
    Unload(GetWallet("x"));
    {
        // The handler lives only for this block, so the load after it runs without the throwing
        // callback.
        auto handler = HandleLoadWallet([](std::unique_ptr<interfaces::Wallet>) { throw std::logic_error("hook threw"); });
        EXPECT_FALSE(Load("x"));
        EXPECT_EQ(m_error.original, "hook threw");
        EXPECT_EQ(m_status, DatabaseStatus::LOAD_FAILED);
        // The exception came after the wallet object existed, yet the wallet must not stay in the
        // list.
        EXPECT_TRUE(GetWallets().empty());
    }
    // Had the failed load left its name in the loading set, this one would be refused as already
    // loading.
    std::shared_ptr<CWallet> w = Load("x");
    ASSERT_TRUE(w) << m_error.original;
    EXPECT_EQ(GetWallets().size(), 1U);
}

TEST_F(LoadByName, FailedCreationsLeaveNothing)
{
    // Taken once for all cases, so anything a case leaves behind breaks the comparison for that
    // case.
    const std::set<std::string> before = Listing();
    struct Case {
        std::string name;
        uint64_t flags;
        std::string passphrase;
        // Option and value pairs that are in force only while their own case runs.
        std::vector<std::pair<std::string, std::string>> args;
        DatabaseStatus status;
        std::string error;
    };
    const std::vector<Case> cases{
        {"p", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_DISABLE_PRIVATE_KEYS, "secret", {}, DatabaseStatus::CREATE_FAILED,
         "Passphrase provided but private keys are disabled. A passphrase is only used to encrypt private keys, so "
         "cannot be used for wallets with private keys disabled."},
        {"s", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_EXTERNAL_SIGNER, "", {}, DatabaseStatus::CREATE_FAILED,
         "Private keys must be disabled when using an external signer"},
        {"t", WALLET_FLAG_EXTERNAL_SIGNER | WALLET_FLAG_DISABLE_PRIVATE_KEYS, "", {}, DatabaseStatus::CREATE_FAILED,
         "Descriptor support must be enabled when using an external signer"},
        // Fails after the directory and the file were made: both go again.
        {"a/b/c", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET, "", {{"-addresstype", "mldsa"}},
         DatabaseStatus::CREATE_FAILED,
         "Wallet creation failed. Post-quantum address types cannot be used as the default wallet address type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop body, so the options last through Create and the checks, and
        // are released before the next case starts.
        std::vector<std::unique_ptr<ScopedArg>> args;
        for (const auto& [option, value] : c.args) args.push_back(std::make_unique<ScopedArg>(option, value));
        EXPECT_FALSE(Create(c.name, c.flags, c.passphrase));
        EXPECT_EQ(m_status, c.status);
        EXPECT_EQ(m_error.original, c.error);
        // For "a/b/c" this demands that the parents "a" and "a/b" are gone too, not just the
        // wallet's own directory.
        EXPECT_EQ(Listing(), before);
    }

    // Into an empty directory that was there: the directory stays, empty.
    fs::create_directories(WalletDir() / "kept");
    {
        // The block limits the option to this one creation; the later Create of the same name has
        // to succeed.
        const ScopedArg arg("-changetype", "slhdsa");
        EXPECT_FALSE(Create("kept", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET));
    }
    EXPECT_TRUE(fs::is_directory(WalletDir() / "kept"));
    EXPECT_TRUE(fs::is_empty(WalletDir() / "kept"));

    // An existing wallet is refused and stays.
    ASSERT_TRUE(Create("kept", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET)) << m_error.original;
    Unload(GetWallet("kept"));
    EXPECT_FALSE(Create("kept", WALLET_FLAG_DESCRIPTORS));
    EXPECT_EQ(m_status, DatabaseStatus::VERIFY_FAILED);
    EXPECT_EQ(m_error.original, "Wallet file verification failed. Failed to create database path '" +
                                    (WalletDir() / "kept").string() + "'. Database already exists.");
    EXPECT_TRUE(fs::exists(File("kept")));
}

TEST_F(LoadByName, LegacyWalletWarnsOfDeprecation)
{
    ASSERT_TRUE(Create("l", WALLET_FLAG_BLANK_WALLET)) << m_error.original;
    EXPECT_TRUE(Warnings().empty());
    Unload(GetWallet("l"));
    ASSERT_TRUE(Load("l")) << m_error.original;
    // The whole list is compared, so a second warning would fail the test as surely as a missing
    // one. The creation above gave none.
    EXPECT_EQ(Warnings(), std::vector<std::string>{"The legacy wallet type is being deprecated and support for "
                                                   "opening legacy wallets will be removed in the future."});
}

TEST_F(LoadByName, CreatedEncrypted)
{
    // Blank: encrypted, no keys, nothing unlocked.
    std::shared_ptr<CWallet> blank = Create("b", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET, "pass");
    ASSERT_TRUE(blank) << m_error.original;
    EXPECT_TRUE(blank->IsCrypted());
    EXPECT_TRUE(blank->IsLocked());
    {
        // Held while m_spk_managers is read, and released at the end of the block.
        LOCK(blank->m_wallet_lock);
        EXPECT_TRUE(blank->m_spk_managers.empty());
    }

    // With keys: made after encryption, so none is ever stored in the clear.
    std::shared_ptr<CWallet> w = Create("k", WALLET_FLAG_DESCRIPTORS, "pass");
    ASSERT_TRUE(w) << m_error.original;
    EXPECT_EQ(m_status, DatabaseStatus::OK);
    EXPECT_TRUE(w->IsCrypted());
    EXPECT_TRUE(w->IsLocked());
    EXPECT_FALSE(w->IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET));
    // Creation leaves the wallet locked, so the wrong passphrase is tried against a locked wallet
    // before the right one opens it.
    EXPECT_FALSE(w->Unlock(SecureString("wrong")));
    EXPECT_TRUE(w->Unlock(SecureString("pass")));
    // Both pointers are dropped and both wallets unloaded before the file of "k" is read below.
    blank.reset();
    w.reset();
    Unload(GetWallet("b"));
    Unload(GetWallet("k"));

    const std::map<std::string, int> counts = Counts(Records(File("k")));
    // at() throws for a record type that is absent, which fails the test. Types that must be
    // absent are therefore checked with count().
    EXPECT_EQ(counts.at("mkey"), 1);
    EXPECT_EQ(counts.at("walletdescriptor"), 6);
    // Six descriptors and six encrypted keys, with no plaintext descriptor key beside them.
    EXPECT_EQ(counts.at("walletdescriptorckey"), 6);
    EXPECT_EQ(counts.count("walletdescriptorkey"), 0U);
    EXPECT_EQ(counts.count("pqkey"), 0U);
    EXPECT_GT(counts.at("cpqkey"), 0);
    // SQLite counts here the pages that are in the file but no longer used. Such a page could
    // still hold bytes of deleted records, so zero rules out a plaintext key that was written and
    // then removed.
    EXPECT_EQ(Sqlite3(File("k"), "PRAGMA freelist_count"), "0");
}

} // namespace
} // namespace test
