// The derived keys of a descriptor wallet's look-ahead in its file: stored at
// top-up, read instead of derived at load, and added to a file that lacks them
// (one an earlier version wrote) at its next top-up; a key-pool refill is one
// commit and derives the keys one derivation after another would; a loaded
// wallet answers for every position as the wallet that made it did; a failed
// top-up leaves a file that loads.

#include <test/lib/scoped_arg.h>
#include <test/wallet/wallet_load_setup.h>

#include <key_io.h>
#include <policy/policy.h>
#include <script/descriptor.h>
#include <script/transaction_checker.h>
#include <script/verify_script.h>
#include <util/message.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/sqlite.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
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

/** What a manager answers for each position of its range: the script, its
 *  ownership, its solving data (keys, scripts and origins) and metadata path, and
 *  whether each of its keys finds the position. */
using PositionAnswers = std::vector<std::tuple<CScript, isminetype, std::map<CKeyID, CPubKey>, std::map<CScriptID, CScript>,
                                               std::map<CKeyID, std::pair<CPubKey, KeyOriginInfo>>, std::vector<uint32_t>, bool>>;

std::map<uint256, PositionAnswers> Answers(const CWallet& wallet)
{
    std::map<uint256, PositionAnswers> out;
    LOCK(wallet.m_wallet_lock);
    for (ScriptPubKeyMan* spkm : wallet.GetAllScriptPubKeyMans()) {
        const auto* man = dynamic_cast<DescriptorScriptPubKeyMan*>(spkm);
        if (!man) continue;
        PositionAnswers& answers = out[man->GetID()];
        for (const CScript& script : man->GetScriptPubKeys()) {
            const auto provider = man->GetSigningProvider(script, /*include_private=*/false);
            if (!provider) {
                ADD_FAILURE() << "no solving data for a script of the range";
                continue;
            }
            CTxDestination dest;
            ExtractDestination(script, dest);
            const auto metadata = man->GetMetadata(dest);
            bool keys_found = true;
            for (const auto& [id, pubkey] : provider->pubkeys) keys_found = keys_found && man->GetSigningProvider(pubkey);
            answers.emplace_back(script, wallet.IsMine(script), provider->pubkeys, provider->scripts, provider->origins,
                                 metadata ? metadata->key_origin.path : std::vector<uint32_t>{}, keys_found);
        }
    }
    return out;
}

/** Whether man signs a spend of an output paying script, verified as a node would. */
bool SignsSpendOf(const DescriptorScriptPubKeyMan& man, const CScript& script)
{
    const COutPoint prevout(uint256::ONE, 0);
    const CTxOut spent(COIN, script);
    CMutableTransaction tx;
    tx.vin.emplace_back(prevout);
    tx.vout.emplace_back(COIN - 1000, script);
    std::map<int, std::string> errors;
    if (!man.SignTransaction(tx, {{prevout, Coin(spent, 1, false)}}, SIGHASH_ALL, errors)) return false;
    const CTransaction signed_tx(tx);
    PrecomputedTransactionData txdata;
    txdata.Init(signed_tx, {spent});
    const TransactionSignatureChecker checker(&signed_tx, 0, spent.nValue, txdata, MissingDataBehavior::FAIL);
    return VerifyScript(signed_tx.vin[0].scriptSig, script, &signed_tx.vin[0].scriptWitness,
                        STANDARD_SCRIPT_VERIFY_FLAGS, checker);
}

// Every position of every range, after a load, has the answers the wallet that
// made it gave: plain, encrypted and locked or unlocked, and from a file of an
// earlier version without the derived keys. The last position of each range,
// which nothing asked for before the load, signs a spend (as a message too, for
// the legacy form) when the keys are at hand and not while they are locked.
TEST_F(DescriptorCacheFile, ALoadAnswersForEveryPositionAsTheWalletThatMadeIt)
{
    const SecureString passphrase("a load test passphrase");
    struct Case {
        const char* name;
        bool encrypted;
        bool unlock;
        bool earlier_version;
    };
    for (const Case& c : {Case{"plain", false, false, false}, Case{"locked", true, false, false},
                          Case{"unlocked", true, true, false}, Case{"earlier version", false, false, true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(WalletDir());
        MakeWallet();
        ASSERT_EQ(Load(), DBLoadResult::LOADED);
        if (c.encrypted) {
            bilingual_str error;
            ASSERT_TRUE(m_wallet->EncryptWallet(passphrase, error)) << error.original;
        }
        const std::map<uint256, PositionAnswers> made = Answers(*m_wallet);
        Close();
        if (c.earlier_version) {
            EraseWhere(OfType("walletdescriptorcache") + " AND length(key) = " + std::to_string(DERIVED_KEY_SIZE));
        }

        ASSERT_EQ(Load(), DBLoadResult::LOADED) << LogText();
        if (c.unlock) {
            ASSERT_TRUE(m_wallet->Unlock(passphrase));
        }
        // Encryption replaces the descriptors by new ones; the old stay, inactive.
        ASSERT_EQ(made.size(), static_cast<size_t>(c.encrypted ? 2 * DESCRIPTORS : DESCRIPTORS));
        for (const auto& [id, answers] : made) ASSERT_EQ(answers.size(), size_t{POOL});
        const bool keys_at_hand = !c.encrypted || c.unlock;
        {
            LOCK(m_wallet->m_wallet_lock);
            for (ScriptPubKeyMan* spkm : m_wallet->GetActiveScriptPubKeyMans()) {
                const auto* man = dynamic_cast<DescriptorScriptPubKeyMan*>(spkm);
                if (!man) continue;
                const WalletDescriptor desc = man->GetWalletDescriptor();
                std::vector<CScript> scripts;
                FlatSigningProvider out;
                ASSERT_TRUE(desc.descriptor->ExpandFromCache(desc.range_end - 1, desc.cache, scripts, out));
                EXPECT_EQ(SignsSpendOf(*man, scripts[0]), keys_at_hand) << desc.descriptor->ToString();
                CTxDestination dest;
                ASSERT_TRUE(ExtractDestination(scripts[0], dest));
                if (const PKHash* pkhash = std::get_if<PKHash>(&dest)) {
                    std::string signature;
                    const SigningResult signed_message = m_wallet->SignMessage("position", *pkhash, signature);
                    EXPECT_EQ(signed_message == SigningResult::SIGN_OK, keys_at_hand);
                    if (keys_at_hand) {
                        EXPECT_EQ(MessageVerify(EncodeDestination(dest), signature, "position"),
                                  MessageVerificationResult::VERIFY_OK);
                    }
                }
            }
        }
        EXPECT_EQ(Answers(*m_wallet), made);
        Close();
    }
}

} // namespace

// A top-up in a transaction of its own whose write fails (a full disk) is
// rolled back whole, while its positions stay in memory: nothing may later
// store a range that claims them. Whatever the user does next, the file loads,
// and every address answered is the wallet's after the load, once.
TEST_F(DescriptorCacheFile, AFailedTopUpOfItsOwnLeavesAFileThatLoadsWithEveryAnsweredAddress)
{
    // A hardened range: a load cannot derive a position whose key is not stored.
    CExtKey master;
    const std::vector<unsigned char> seed(32, 0x5a);
    master.SetSeed(seed.data(), seed.size());
    const std::string text = "wpkh(" + EncodeExtKey(master) + "/1/*h)";
    struct Case {
        const char* name;
        // The SQL condition, on NEW.key, of the write that fails.
        std::string (*failing)(const uint256& id);
    };
    const Case cases[]{
        {"a position's key midway", [](const uint256& id) {
             return "length(NEW.key) = " + std::to_string(DERIVED_KEY_SIZE) + " AND substr(NEW.key, 23, 32) = X'" +
                    HexStr(id) + "' AND substr(NEW.key, 59, 4) = X'" + HexStr(std::vector<uint8_t>{POOL + 10, 0, 0, 0}) + "'";
         }},
        {"the range record after every key", [](const uint256& id) {
             // The type "walletdescriptor" with its length, then the id.
             return "NEW.key = X'1077616c6c657464657363726970746f72" + HexStr(id) + "'";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(WalletDir());
        MakeWallet();
        ASSERT_EQ(Load(), DBLoadResult::LOADED);
        DescriptorScriptPubKeyMan* man;
        {
            FlatSigningProvider keys;
            std::string error;
            WalletDescriptor desc(Parse(text, keys, error, /*require_checksum=*/false), 100, 0, 0, 0);
            ASSERT_TRUE(desc.descriptor) << error;
            LOCK(m_wallet->m_wallet_lock);
            man = m_wallet->AddWalletDescriptor(desc, keys, "", false);
            ASSERT_TRUE(man);
            m_wallet->AddActiveScriptPubKeyMan(man->GetID(), OutputType::BECH32, /*internal=*/false);
        }
        std::vector<CTxDestination> answered;
        const auto new_address = [&] {
            CTxDestination dest;
            std::string error;
            if (m_wallet->GetNewDestination(OutputType::BECH32, "", dest, error)) {
                answered.push_back(dest);
            } else {
                // The failed commit leaves the wallet taking no writes: said too.
                EXPECT_EQ(error, "Error: The new address could not be stored in the wallet file " +
                                     m_wallet->GetDatabase().Filename() +
                                     ": the write failed (see debug.log); the wallet takes no writes since a "
                                     "transaction could not be committed, until it is unloaded and loaded again "
                                     "(unloadwallet, then loadwallet)");
            }
        };
        new_address();
        ASSERT_EQ(answered.size(), 1u);

        sqlite3* const db = dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase()).m_db;
        const auto exec = [&](const std::string& sql) {
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
            sqlite3_free(error);
        };
        // In memory only (TEMP), as a full disk would refuse it.
        exec("CREATE TEMP TRIGGER zelno_test_full BEFORE INSERT ON main WHEN " + c.failing(man->GetID()) +
             " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
        const std::string refusal = "could not be committed and was rolled back; the wallet takes no more writes";
        const size_t refusals = m_log.Count(refusal);
        EXPECT_FALSE(man->TopUp(2 * POOL));
        EXPECT_EQ(m_log.Count(refusal), refusals + 1);
        // The disk has room again. A connection that takes no more writes
        // refuses the drop too; the trigger then goes with the connection.
        const int dropped = sqlite3_exec(db, "DROP TRIGGER zelno_test_full;", nullptr, nullptr, nullptr);
        EXPECT_TRUE(dropped == SQLITE_OK || dropped == SQLITE_READONLY) << dropped;

        // What a user does next: addresses, a refill, addresses.
        new_address();
        m_wallet->TopUpKeyPool();
        new_address();
        Close();

        ASSERT_EQ(Load(), DBLoadResult::LOADED) << LogText();
        new_address();
        Close();
        ASSERT_EQ(Load(), DBLoadResult::LOADED) << LogText();
        EXPECT_GE(answered.size(), 2u);
        {
            LOCK(m_wallet->m_wallet_lock);
            for (const CTxDestination& dest : answered) {
                EXPECT_EQ(m_wallet->IsMine(GetScriptForDestination(dest)), ISMINE_SPENDABLE) << EncodeDestination(dest);
                EXPECT_EQ(std::count(answered.begin(), answered.end(), dest), 1) << EncodeDestination(dest);
            }
        }
        // After the lock is let go: closing frees the wallet, and its lock with it.
        Close();
    }
}
