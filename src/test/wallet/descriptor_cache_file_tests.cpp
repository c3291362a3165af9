// The derived keys of a descriptor wallet's look-ahead in its file: stored at
// top-up, read instead of derived at load, and added to a file that lacks them
// (one an earlier version wrote) at its next top-up; a key-pool refill is one
// commit and derives the keys one derivation after another would.

#include <test/lib/scoped_arg.h>
#include <test/wallet/wallet_load_setup.h>

#include <key_io.h>
#include <script/descriptor.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/sqlite.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace wallet;

constexpr int POOL = 20;
constexpr int DESCRIPTORS = 6;

/** The length of a "walletdescriptorcache" key: type, id and key-expression index,
 *  and a derivation index for a derived entry. */
constexpr int PARENT_KEY_SIZE = 1 + 21 + 32 + 4;
constexpr int DERIVED_KEY_SIZE = PARENT_KEY_SIZE + 4;

class DescriptorCacheFile : public test::WalletLoadTest
{
protected:
    /** A new descriptor wallet on the file, topped up to POOL positions, closed. */
    void MakeWallet()
    {
        fs::create_directories(WalletDir());
        ASSERT_EQ(Load(), DBLoadResult::LOADED);
        {
            LOCK(m_wallet->m_wallet_lock);
            m_wallet->AddWalletFlags(WALLET_FLAG_DESCRIPTORS);
            m_wallet->SetupDescriptorScriptPubKeyMans();
        }
        m_scripts = Scripts();
        ASSERT_EQ(m_scripts.size(), size_t{DESCRIPTORS});
        // The first load sets the flag of a file whose caches hold the last
        // hardened keys: loads after it write nothing of their own.
        ASSERT_EQ(Load(), DBLoadResult::LOADED);
        Close();
    }
    /** Every descriptor manager's scripts, by its id. */
    std::map<uint256, std::vector<CScript>> Scripts() const
    {
        std::map<uint256, std::vector<CScript>> out;
        LOCK(m_wallet->m_wallet_lock);
        for (ScriptPubKeyMan* spkm : m_wallet->GetAllScriptPubKeyMans()) {
            if (const auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spkm)) out[desc->GetID()] = desc->GetScriptPubKeys();
        }
        return out;
    }
    std::string CacheRows(int key_size)
    {
        return Count(OfType("walletdescriptorcache") + " AND length(key) = " + std::to_string(key_size));
    }

    test::ScopedArg m_keypool{"-keypool", std::to_string(POOL)};
    std::map<uint256, std::vector<CScript>> m_scripts;
};

// A top-up stores the key of every position it filled; a load takes them as they
// are: without the parent keys (which every position was derived from) the
// wallet still loads and owns every script of its range.
TEST_F(DescriptorCacheFile, TopUpStoresEveryPositionsKeyAndALoadUsesThem)
{
    MakeWallet();
    EXPECT_EQ(CacheRows(PARENT_KEY_SIZE), std::to_string(DESCRIPTORS));
    EXPECT_EQ(CacheRows(DERIVED_KEY_SIZE), std::to_string(DESCRIPTORS * POOL));

    EraseWhere(OfType("walletdescriptorcache") + " AND length(key) = " + std::to_string(PARENT_KEY_SIZE));
    ASSERT_EQ(Load(), DBLoadResult::LOADED) << LogText();
    EXPECT_EQ(Scripts(), m_scripts);
    LOCK(m_wallet->m_wallet_lock);
    for (const auto& [id, scripts] : m_scripts) {
        ASSERT_EQ(scripts.size(), size_t{POOL});
        for (const CScript& script : scripts) EXPECT_EQ(m_wallet->IsMine(script), ISMINE_SPENDABLE);
    }
}

// A file without derived keys loads as before (deriving them from the parent
// keys) and writes nothing; its next top-up stores them, and the file then loads
// without the parent keys too.
TEST_F(DescriptorCacheFile, AFileWithoutDerivedKeysLoadsAsBeforeAndGainsThemAtItsNextTopUp)
{
    MakeWallet();
    EraseWhere(OfType("walletdescriptorcache") + " AND length(key) = " + std::to_string(DERIVED_KEY_SIZE));
    const std::vector<std::string> earlier = Dump();

    ASSERT_EQ(Load(), DBLoadResult::LOADED) << LogText();
    EXPECT_EQ(Scripts(), m_scripts);
    Close();
    std::vector<std::string> changed;
    const std::vector<std::string> later = Dump();
    std::set_symmetric_difference(earlier.begin(), earlier.end(), later.begin(), later.end(), std::back_inserter(changed));
    for (std::string& line : changed) line = line.substr(0, 120);
    EXPECT_EQ(changed, std::vector<std::string>{}) << "the load wrote";

    ASSERT_EQ(Load(), DBLoadResult::LOADED);
    EXPECT_TRUE(m_wallet->TopUpKeyPool());
    Close();
    EXPECT_EQ(CacheRows(DERIVED_KEY_SIZE), std::to_string(DESCRIPTORS * POOL));

    EraseWhere(OfType("walletdescriptorcache") + " AND length(key) = " + std::to_string(PARENT_KEY_SIZE));
    ASSERT_EQ(Load(), DBLoadResult::LOADED) << LogText();
    EXPECT_EQ(Scripts(), m_scripts);
}

// A refill of the key pool to a larger size, counted by SQLite itself: one
// commit for every manager's keys; the scripts are those of the descriptor's
// public text, position by position.
TEST_F(DescriptorCacheFile, ARefillIsOneCommitAndDerivesThePositionsInOrder)
{
    MakeWallet();
    ASSERT_EQ(Load(), DBLoadResult::LOADED);
    auto& db = dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase());
    int commits = 0;
    sqlite3_commit_hook(db.m_db, [](void* n) { ++*static_cast<int*>(n); return 0; }, &commits);
    constexpr int REFILL = 300;
    EXPECT_TRUE(m_wallet->TopUpKeyPool(REFILL));
    sqlite3_commit_hook(db.m_db, nullptr, nullptr);
    EXPECT_EQ(commits, 1);

    LOCK(m_wallet->m_wallet_lock);
    for (ScriptPubKeyMan* spkm : m_wallet->GetActiveScriptPubKeyMans()) {
        const auto* man = dynamic_cast<DescriptorScriptPubKeyMan*>(spkm);
        if (!man) continue;
        std::string text;
        ASSERT_TRUE(man->GetDescriptorString(text));
        FlatSigningProvider keys;
        std::string error;
        const auto parsed = Parse(text, keys, error, /*require_checksum=*/true);
        ASSERT_TRUE(parsed) << error;
        const WalletDescriptor desc = man->GetWalletDescriptor();
        ASSERT_EQ(desc.range_end, REFILL);
        for (int pos = 0; pos < desc.range_end; ++pos) {
            std::vector<CScript> scripts;
            FlatSigningProvider out;
            ASSERT_TRUE(parsed->Expand(pos, DUMMY_SIGNING_PROVIDER, scripts, out)) << pos;
            ASSERT_EQ(scripts.size(), 1u);
            CTxDestination dest;
            ASSERT_TRUE(ExtractDestination(scripts[0], dest));
            const auto metadata = man->GetMetadata(dest);
            ASSERT_TRUE(metadata) << text << " position " << pos;
            EXPECT_EQ(metadata->key_origin.path.back(), static_cast<uint32_t>(pos)) << text;
        }
        EXPECT_EQ(man->GetScriptPubKeys().size(), size_t{REFILL});
    }
}

} // namespace
