// Encrypting a wallet, unlocking, locking and changing the passphrase: the
// calibration, the encrypted file read back with the record codec and scanned
// for plain keys, the derivation redone with hashlib, and injected failures at
// each step that writes.

#include <test/wallet/wallet_object_setup.h>
#include <test/lib/on_exit.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/disk_fault.h>
#include <test/wallet/walletbatch_test_util.h>

#include <shutdown.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>
#include <wallet/sqlite.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <set>
#include <vector>

using namespace wallet;

namespace test {
namespace {

class WalletEncryption : public WalletKeysTest
{
protected:
    void SetUp() override { Fresh("w"); }
    /** A new descriptor wallet with its keys, in a file of its own. */
    void Fresh(const std::string& name)
    {
        m_wallet.reset();
        m_wallet = MakeWallet(name);
        m_wallet->AddWalletFlags(WALLET_FLAG_DESCRIPTORS);
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->SetupDescriptorScriptPubKeyMans();
    }
    void TearDown() override
    {
        AbortShutdown();
        m_wallet.reset();
    }

    std::vector<UniValue> Records()
    {
        m_db->SetInner(nullptr);
        std::vector<UniValue> out;
        for (const std::string& line : RunRecordCodec("--decode '" + File().string() + "'")) {
            UniValue v;
            EXPECT_TRUE(v.read(line)) << line;
            out.push_back(v);
        }
        m_db->SetInner(Open(m_wallet_dir));
        return out;
    }
    std::map<std::string, int> Counts()
    {
        std::map<std::string, int> out;
        for (const UniValue& r : Records()) ++out[r[0].get_str()];
        return out;
    }
    /** The plain secrets of the file, as hex. */
    std::vector<std::string> PlainSecrets()
    {
        std::vector<std::string> out;
        for (const UniValue& r : Records()) {
            const std::string type = r[0].get_str();
            if (type == "walletdescriptorkey" || type == "key") out.push_back(r[2]["privkey"].get_str());
            if (type == "pqkey") out.push_back(r[2]["secret"].get_str());
        }
        return out;
    }
    bool Encrypt(const std::string& passphrase = "correct horse")
    {
        m_encrypt_error = {};
        return m_wallet->EncryptWallet(SecureString(passphrase.begin(), passphrase.end()), m_encrypt_error);
    }

    /** What w shows of its keys: whether it is encrypted, its master keys, each
     *  key manager (with whether it holds private keys and its
     *  pool), the active ones, and the post-quantum seed. */
    static std::string KeysView(const CWallet& w)
    {
        LOCK(w.m_wallet_lock);
        std::string view = strprintf("crypted %d, master keys %u\n", w.IsCrypted(), w.m_master_keys.size());
        std::set<std::string> managers;
        const std::set<ScriptPubKeyMan*> active = w.GetActiveScriptPubKeyMans();
        for (ScriptPubKeyMan* m : w.GetAllScriptPubKeyMans()) {
            managers.insert(strprintf("%s private %d pool %u%s", m->GetID().ToString(), m->HavePrivateKeys(),
                                      m->GetKeyPoolSize(), active.count(m) ? " active" : ""));
        }
        for (const std::string& m : managers) view += m + "\n";
        if (LegacyScriptPubKeyMan* seeds = w.PQSeedHolder()) view += "seed " + seeds->GetHDChain().seed_id.ToString();
        return view;
    }

    /** The hex of the wallet's (first) master key encrypted under its passphrase. */
    std::string MasterKeyRecord()
    {
        LOCK(m_wallet->m_wallet_lock);
        return HexStr(m_wallet->m_master_keys.begin()->second.vchEncryptedKey);
    }

    // A small key pool and post-quantum look-ahead: each new wallet derives less.
    ScopedArg m_keypool{"-keypool", "3"};
    std::unique_ptr<CWallet> m_wallet;
    bilingual_str m_encrypt_error;
};

TEST(WalletEncryptionCalibration, Table)
{
    struct Row {
        unsigned int first;
        unsigned int second;
        unsigned int count;
    };
    const Row rows[]{
        {DeriveIterationsEstimate(2500000, 0), DeriveIterationsEstimate(0, 0), 25000}, // 0 ms
        {60000, 40000, 50000},
        {30000, 19999, 25000},
        {DeriveIterationsEstimate(2500000, -3), DeriveIterationsEstimate(2500000, -1), 25000}, // clock stepped back
        {DeriveIterationsEstimate(2500000, 50), DeriveIterationsEstimate(5000000, 50), 75000},
        {4000000000U, 4000000000U, (4000000000U + 4000000000U) / 2}, // the 32-bit sum wraps
    };
    for (const Row& row : rows) EXPECT_EQ(CombineDeriveIterations(row.first, row.second), row.count);
    EXPECT_EQ(DeriveIterationsEstimate(2500000, 100), 25000U);
    EXPECT_EQ(DeriveIterationsEstimate(1e12, 1), 4294967295U);
}

TEST_F(WalletEncryption, EncryptedFile)
{
    // One post-quantum address of each type handed out before.
    std::set<std::string> handed_out;
    for (const OutputType type : {OutputType::MLDSA, OutputType::SLHDSA}) {
        CTxDestination dest;
        std::string error;
        ASSERT_TRUE(m_wallet->GetNewDestination(type, "", dest, error)) << error;
        const uint256 id = type == OutputType::MLDSA ? uint256(std::get<WitnessV2MLDSA>(dest))
                                                     : uint256(std::get<WitnessV3SLHDSA>(dest));
        handed_out.insert("\"" + HexStr(id) + "\"");
    }
    const std::vector<std::string> secrets = PlainSecrets();
    ASSERT_GE(secrets.size(), 7U);
    std::set<std::string> pq_before;
    std::string seed_before;
    for (const UniValue& r : Records()) {
        if (r[0].get_str() == "pqkey") pq_before.insert(r[1].write());
        if (r[0].get_str() == "pqhdchain") seed_before = r[2]["seed_id"].get_str();
    }
    ASSERT_EQ(seed_before.size(), 40U);
    DescriptorPQScriptPubKeyMan* pq = [&] { LOCK(m_wallet->m_wallet_lock); return m_wallet->GetDescriptorPQScriptPubKeyMan(); }();
    int status_changes = 0;
    m_wallet->NotifyStatusChanged.connect([&](CWallet*) { ++status_changes; });

    m_db->ResetCounts();
    ASSERT_TRUE(Encrypt()) << m_encrypt_error.original;
    // Keys encrypted and seeds replaced in one transaction.
    EXPECT_EQ(m_db->begins, 1);
    EXPECT_EQ(m_db->commits, 1);
    EXPECT_TRUE(m_wallet->IsCrypted());
    EXPECT_TRUE(m_wallet->IsLocked());
    EXPECT_GT(status_changes, 0);
    EXPECT_FALSE(Encrypt("again"));
    {
        LOCK(m_wallet->m_wallet_lock);
        EXPECT_EQ(m_wallet->m_master_keys.size(), 1U);
        EXPECT_EQ(m_wallet->GetDescriptorPQScriptPubKeyMan(), pq);
        EXPECT_EQ(m_wallet->GetActiveScriptPubKeyMans().size(), 7U);
    }

    std::map<std::string, int> counts;
    std::set<std::string> pq_after;
    std::map<std::string, std::string> meta_seed;
    std::string seed_after;
    for (const UniValue& r : Records()) {
        ++counts[r[0].get_str()];
        if (r[0].get_str() == "mkey") { EXPECT_EQ(r[1].getValStr(), "1"); }
        if (r[0].get_str() == "cpqkey") pq_after.insert(r[1].write());
        if (r[0].get_str() == "pqkeymeta") meta_seed[r[1].write()] = r[2]["seed_id"].get_str();
        if (r[0].get_str() == "pqhdchain") seed_after = r[2]["seed_id"].get_str();
    }
    EXPECT_EQ(counts["mkey"], 1);
    EXPECT_EQ(counts.count("key"), 0U);
    EXPECT_EQ(counts.count("walletdescriptorkey"), 0U);
    EXPECT_EQ(counts.count("pqkey"), 0U);
    EXPECT_EQ(counts["walletdescriptor"], 12);
    EXPECT_EQ(counts["walletdescriptorckey"], 12);
    // The post-quantum seed is new too, stored encrypted beside the old one.
    EXPECT_EQ(counts["ckey"], 2);
    EXPECT_NE(seed_after, seed_before);
    // Every key of the old seed stays (encrypted): a copy made before may have
    // handed out any of its look-ahead. The others are the new seed's look-ahead.
    for (const std::string& id : pq_before) EXPECT_EQ(pq_after.count(id), 1U) << id;
    for (const std::string& id : pq_after) {
        EXPECT_EQ(meta_seed.at(id), pq_before.count(id) ? seed_before : seed_after) << id;
    }
    EXPECT_EQ(pq_before.size(), handed_out.size() + 2 * PQWindowSize(0));
    EXPECT_EQ(pq_after.size(), pq_before.size() + 2 * PQWindowSize(0));
    EXPECT_EQ(Sql("PRAGMA freelist_count"), "0\n");

    // No plain secret anywhere in the file's bytes, freed pages included.
    m_db->SetInner(nullptr);
    {
        std::ofstream list((Dir() / "secrets.txt").string());
        for (const std::string& s : secrets) list << s << '\n';
    }
    int status = -1;
    const std::string found = RunCommand(
        Python3() + " -c \"import sys; data = open(sys.argv[1], 'rb').read().hex(); "
                    "print(sum(1 for s in open(sys.argv[2]).read().split() if s in data))\" '" +
            File().string() + "' '" + (Dir() / "secrets.txt").string() + "'",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(found, "0\n");
    m_db->SetInner(Open(m_wallet_dir));

    // The master key is the passphrase's SHA-512 chain decrypting the record.
    ASSERT_TRUE(m_wallet->Unlock(SecureString("correct horse")));
    LOCK(m_wallet->m_wallet_lock);
    const CMasterKey& record = m_wallet->m_master_keys.at(1);
    EXPECT_GE(record.nDeriveIterations, 25000U);
    const std::string script =
        "import hashlib, subprocess, sys\n"
        "salt = bytes.fromhex(sys.argv[1]); n = int(sys.argv[2]); ct = bytes.fromhex(sys.argv[3])\n"
        "d = hashlib.sha512(b'correct horse' + salt).digest()\n"
        "for _ in range(n - 1): d = hashlib.sha512(d).digest()\n"
        "out = subprocess.run(['openssl', 'enc', '-d', '-aes-256-cbc', '-K', d[:32].hex(), '-iv', d[32:48].hex()],"
        " input=ct, capture_output=True, check=True).stdout\n"
        "print(out.hex())\n";
    {
        std::ofstream py((Dir() / "derive.py").string());
        py << script;
    }
    const std::string master = RunCommand(Python3() + " '" + (Dir() / "derive.py").string() + "' " +
                                              HexStr(record.vchSalt) + " " + std::to_string(record.nDeriveIterations) +
                                              " " + HexStr(record.vchEncryptedKey),
                                          &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(master, HexStr(m_wallet->m_master_key) + "\n");
}

TEST_F(WalletEncryption, FaultAtEachStep)
{
    const std::string unencrypted = ENCRYPTION_LEFT_PLAIN_ERROR;
    struct Case {
        std::string name;
        std::function<void(CountingDatabase&)> inject;
        bool fatal;
    };
    const std::vector<Case> cases{
        {"transaction cannot begin", [](CountingDatabase& db) { db.fail_begin = true; }, false},
        {"manager cannot encrypt", [](CountingDatabase& db) { db.FailWrites("walletdescriptorckey", 2); }, true},
        {"commit fails", [](CountingDatabase& db) { db.fail_commit = true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh("case" + std::to_string(&c - cases.data()));
        c.inject(*m_db);
        EXPECT_FALSE(Encrypt());
        m_db->fail_begin = false;
        m_db->fail_commit = false;
        m_db->FailWrites("");
        if (c.fatal) {
            // The file is plain and the answer says so: the node stays up.
            EXPECT_EQ(m_encrypt_error.original, unencrypted);
            EXPECT_FALSE(ShutdownRequested());
            // Closed for writing: nothing this object does reaches the file.
            EXPECT_FALSE(WalletBatch(m_wallet->GetDatabase()).WriteName("x", "y"));
        } else {
            EXPECT_FALSE(m_wallet->IsCrypted());
            EXPECT_FALSE(m_wallet->IsLocked());
            EXPECT_FALSE(ShutdownRequested());
        }
        AbortShutdown();
        const std::map<std::string, int> counts = Counts();
        EXPECT_EQ(counts.count("mkey"), 0U);
        EXPECT_EQ(counts.count("walletdescriptorckey"), 0U);
        EXPECT_EQ(counts.at("walletdescriptorkey"), 6);
        if (!c.fatal) {
            // Still a plain wallet: it encrypts now.
            ASSERT_TRUE(Encrypt()) << m_encrypt_error.original;
            EXPECT_TRUE(m_wallet->Unlock(SecureString("correct horse")));
        }
        m_wallet.reset();
    }

    // A new seed that cannot be made leaves the file as it was: never encrypted
    // beside the seeds of a copy made before.
    for (const char* record : {"activeexternalspk", "pqhdchain"}) {
        SCOPED_TRACE(record);
        Fresh(std::string("seed-") + record);
        const std::string chain_before = RecordHex("pqhdchain");
        m_db->FailWrites(record);
        EXPECT_FALSE(Encrypt());
        m_db->FailWrites("");
        EXPECT_EQ(m_encrypt_error.original, unencrypted);
        EXPECT_FALSE(ShutdownRequested());
        AbortShutdown();
        const std::map<std::string, int> counts = Counts();
        EXPECT_EQ(counts.count("mkey"), 0U);
        EXPECT_EQ(counts.count("cpqkey"), 0U);
        EXPECT_EQ(counts.at("walletdescriptor"), 6);
        EXPECT_EQ(counts.at("walletdescriptorkey"), 6);
        EXPECT_EQ(counts.at("key"), 1);
        EXPECT_EQ(RecordHex("pqhdchain"), chain_before);
        m_wallet.reset();
    }
}

TEST_F(WalletEncryption, UnlockLockAndPassphraseChange)
{
    const SecureString old_pass("old"), new_pass("new");
    int status_changes = 0;
    m_wallet->NotifyStatusChanged.connect([&](CWallet*) { ++status_changes; });
    EXPECT_FALSE(m_wallet->Unlock(old_pass));
    EXPECT_FALSE(m_wallet->Lock());
    EXPECT_EQ(status_changes, 0);
    ASSERT_TRUE(Encrypt("old")) << m_encrypt_error.original;

    // Wrong old passphrase: false, and locked even when it was unlocked.
    ASSERT_TRUE(m_wallet->Unlock(old_pass));
    EXPECT_FALSE(m_wallet->ChangeWalletPassphrase(SecureString("bad"), new_pass));
    EXPECT_TRUE(m_wallet->IsLocked());

    // The write fails: memory keeps the old record, the wallet locks, the old
    // passphrase still opens it.
    const CMasterKey before = [&] { LOCK(m_wallet->m_wallet_lock); return m_wallet->m_master_keys.at(1); }();
    ASSERT_TRUE(m_wallet->Unlock(old_pass));
    m_db->FailWrites("mkey");
    try {
        m_wallet->ChangeWalletPassphrase(old_pass, new_pass);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error: The wallet file could not store the new passphrase; the old passphrase still "
                               "opens the wallet.");
    }
    m_db->FailWrites("");
    EXPECT_TRUE(m_wallet->IsLocked());
    {
        LOCK(m_wallet->m_wallet_lock);
        EXPECT_EQ(m_wallet->m_master_keys.at(1).vchEncryptedKey, before.vchEncryptedKey);
        EXPECT_EQ(m_wallet->m_master_keys.at(1).nDeriveIterations, before.nDeriveIterations);
    }
    EXPECT_FALSE(m_wallet->Unlock(new_pass));
    EXPECT_TRUE(m_wallet->Unlock(old_pass));

    // Success from unlocked ends unlocked; the salt stays.
    ASSERT_TRUE(m_wallet->ChangeWalletPassphrase(old_pass, new_pass));
    EXPECT_FALSE(m_wallet->IsLocked());
    {
        LOCK(m_wallet->m_wallet_lock);
        EXPECT_EQ(m_wallet->m_master_keys.at(1).vchSalt, before.vchSalt);
    }
    // From locked ends locked.
    m_wallet->Lock();
    ASSERT_TRUE(m_wallet->ChangeWalletPassphrase(new_pass, old_pass));
    EXPECT_TRUE(m_wallet->IsLocked());

    // What the file keeps: a wallet read from it opens with the last passphrase.
    m_wallet.reset();
    auto db = std::make_unique<CountingDatabase>(Open(m_wallet_dir));
    m_db = db.get();
    m_wallet = std::make_unique<CWallet>(nullptr, "w", std::move(db));
    bilingual_str error;
    ASSERT_EQ(m_wallet->LoadWallet(error), DBLoadResult::LOADED);
    EXPECT_TRUE(m_wallet->IsLocked());
    EXPECT_FALSE(m_wallet->Unlock(new_pass));
    EXPECT_TRUE(m_wallet->Unlock(old_pass));
}

TEST_F(WalletEncryption, UnlockAfterALoadRewritesOnlyKeysWithoutChecksum)
{
    ASSERT_TRUE(Encrypt()) << m_encrypt_error.original;
    const auto reload = [&] {
        m_wallet.reset();
        auto db = std::make_unique<CountingDatabase>(Open(m_wallet_dir));
        m_db = db.get();
        m_wallet = std::make_unique<CWallet>(nullptr, "w", std::move(db));
        bilingual_str error;
        ASSERT_EQ(m_wallet->LoadWallet(error), DBLoadResult::LOADED);
    };
    const std::string ckeys = "hex(substr(key, 1, 5)) = '04636B6579'";
    const std::string log_before = m_log.Text();

    // Every "ckey" carries its checksum: unlocking writes nothing, and the first
    // post-quantum addresses after it write only their own records.
    reload();
    m_db->ResetCounts();
    ASSERT_TRUE(m_wallet->Unlock(SecureString("correct horse")));
    EXPECT_EQ(m_db->writes, 0);
    for (const OutputType type : {OutputType::MLDSA, OutputType::SLHDSA, OutputType::MLDSA}) {
        CTxDestination dest;
        std::string error;
        ASSERT_TRUE(m_wallet->GetNewDestination(type, "", dest, error)) << error;
    }

    // Records without a checksum (an older writer's) are checked and given one
    // at the first unlock, once.
    m_wallet.reset();
    const std::string with_checksums = Sqlite3(File(), "SELECT hex(value) FROM main WHERE " + ckeys + " ORDER BY key");
    Sqlite3(File(), "UPDATE main SET value = substr(value, 1, length(value) - 32) WHERE " + ckeys);
    ASSERT_NE(Sqlite3(File(), "SELECT hex(value) FROM main WHERE " + ckeys + " ORDER BY key"), with_checksums);
    for (const int expected_writes : {-1, 0}) {
        reload();
        m_db->ResetCounts();
        ASSERT_TRUE(m_wallet->Unlock(SecureString("correct horse")));
        if (expected_writes < 0) {
            EXPECT_GT(m_db->writes, 0);
        } else {
            EXPECT_EQ(m_db->writes, expected_writes);
        }
        m_wallet->Lock();
    }
    m_wallet.reset();
    EXPECT_EQ(Sqlite3(File(), "SELECT hex(value) FROM main WHERE " + ckeys + " ORDER BY key"), with_checksums);
    const std::string added = m_log.Text().substr(log_before.size());
    EXPECT_EQ(added.find("SQLite Error"), std::string::npos) << added;
    EXPECT_EQ(added.find("Unable to execute"), std::string::npos) << added;
}

TEST_F(WalletEncryption, SomeKeysDecryptButNotAll)
{
    ASSERT_TRUE(Encrypt()) << m_encrypt_error.original;
    m_wallet.reset();
    // One post-quantum secret damaged in its last cipher block.
    const fs::path file = File();
    Sqlite3(file, "UPDATE main SET value = substr(value, 1, length(value) - 16) || zeroblob(16) WHERE rowid = "
                  "(SELECT rowid FROM main WHERE hex(substr(key, 1, 7)) = '06637071" "6B6579' LIMIT 1)");
    auto db = std::make_unique<CountingDatabase>(Open(m_wallet_dir));
    m_db = db.get();
    m_wallet = std::make_unique<CWallet>(nullptr, "w", std::move(db));
    bilingual_str error;
    ASSERT_EQ(m_wallet->LoadWallet(error), DBLoadResult::LOADED);
    try {
        m_wallet->Unlock(SecureString("correct horse"));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error unlocking wallet: some keys decrypt but not all. Your wallet file may be corrupt.");
    }
    EXPECT_TRUE(m_wallet->IsLocked());
}

/** Wallets over files opened on a shim that fails their disk steps as a table
 *  row says, and what a reopened file holds. */
class WalletEncryptionDiskFault : public WalletEncryption
{
protected:
    /** Runs fn with the fault armed on m_wallet's connection. */
    template <typename Fn>
    void Armed(Fn&& fn)
    {
        m_fault.Armed(dynamic_cast<SQLiteDatabase&>(m_db->Inner()).m_db, fn);
    }
    /** How many of the plain secrets (hex) the bytes of the wallet file and of
     *  its journal hold, by file; counted, never shown. */
    std::string SecretsLeft(const std::vector<std::string>& secrets) const { return SecretsIn(File(), secrets); }
    /** The same for the wallet file file and its journal. */
    static std::string SecretsIn(const fs::path& file, const std::vector<std::string>& secrets)
    {
        std::string out;
        for (const fs::path& path : {file, fs::path(file.string() + "-journal")}) {
            std::ifstream in(path.string(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            const std::string hex = HexStr(Span<const unsigned char>(
                reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
            const auto found = std::count_if(secrets.begin(), secrets.end(),
                                             [&](const std::string& secret) { return hex.find(secret) != std::string::npos; });
            out += strprintf("%s: %d of %u; ", path.filename().string(), found, secrets.size());
        }
        return out;
    }
    /** A wallet object loaded from m_wallet's file, m_wallet gone. */
    std::unique_ptr<CWallet> Reopen()
    {
        m_wallet.reset();
        auto db = std::make_unique<CountingDatabase>(Open(m_wallet_dir));
        m_db = db.get();
        auto reloaded = std::make_unique<CWallet>(nullptr, "w", std::move(db));
        bilingual_str error;
        if (reloaded->LoadWallet(error) != DBLoadResult::LOADED) {
            ADD_FAILURE() << "the file does not load: " << error.original;
            return nullptr;
        }
        return reloaded;
    }
    /** A wallet object loaded from the files a crash right now would leave of
     *  m_wallet's (the bytes shim kept at their last syncs), in a directory of
     *  their own; null with a failure reported when they do not load. */
    std::unique_ptr<CWallet> LoadAfterCrash(const SqliteVfsShim& shim)
    {
        const fs::path dir = Dir() / ("crash" + std::to_string(++m_crashes));
        fs::create_directories(dir);
        shim.WriteSyncedFiles(File().string(), dir);
        auto crashed = std::make_unique<CWallet>(nullptr, "crashed", Open(dir));
        bilingual_str error;
        if (crashed->LoadWallet(error) != DBLoadResult::LOADED) {
            ADD_FAILURE() << "the files a crash leaves do not load: " << error.original;
            return nullptr;
        }
        return crashed;
    }
    /** The rows for the steps of fn on m_wallet, run with no fault: in each
     *  phase, the first step of each kind and every sync, and a journal write
     *  halfway through a transaction's statements. */
    std::vector<DiskFault::Step> Rows(const std::function<void()>& fn)
    {
        std::vector<DiskFault::Step> steps;
        m_fault.record = &steps;
        m_fault.target.reset();
        Armed(fn);
        m_fault.record = nullptr;
        const std::vector<DiskFault::Step> kinds = DiskFault::Rows(steps);
        std::set<DiskFault::Step> rows(kinds.begin(), kinds.end());
        // A page of the keys' records, past the master key's.
        const auto statements_written = std::count_if(steps.begin(), steps.end(), [](const DiskFault::Step& s) {
            return s.phase == "BEGIN" && s.file == SqliteVfsShim::File::JOURNAL && s.op == SqliteVfsShim::Op::WRITE;
        });
        if (statements_written > 4) {
            rows.insert({"BEGIN", SqliteVfsShim::File::JOURNAL, SqliteVfsShim::Op::WRITE,
                         static_cast<int>(statements_written / 2)});
        }
        return {rows.begin(), rows.end()};
    }

    DiskFault m_fault;
    int m_crashes{0};
};

std::string Describe(const DiskFault::Step& s, bool onward)
{
    return strprintf("%s %s %d%s%s", s.file == SqliteVfsShim::File::DATABASE ? "database" : "journal",
                     s.op == SqliteVfsShim::Op::WRITE ? "write" : "sync", s.nth,
                     s.phase.empty() ? "" : " from " + s.phase, onward ? ", failing from then on" : ", once");
}

// Whatever disk step of the encryption's commit fails, once or from then on (the
// journal's last sync among them, after which the commit is in the file though
// SQLite reports a failure), the answer is what the reopened file holds, and
// what the files a crash right after the answer leaves hold: encrypted
// (the node up, only the passphrase opening it) or unencrypted; and wherever the
// file holds the encrypted keys, no plain secret is left in it, in its journal or
// in its free pages, after the call and after a load.
TEST_F(WalletEncryptionDiskFault, TheAnswerIsWhatTheFileHolds)
{
    // SQLite stays initialised while this lives, so the shim stays the default.
    const std::unique_ptr<SQLiteDatabase> keep_sqlite = CreateMockWalletDatabase();
    SqliteVfsShim shim([this](SqliteVfsShim::File file, SqliteVfsShim::Op op, sqlite3_int64, int) {
        return m_fault.OnStep(file, op);
    }, /*keep_synced=*/true);
    // No connection outlives the shim, whatever ends the test.
    const OnExit close_first([this] { m_wallet.reset(); });

    const std::string unencrypted = ENCRYPTION_LEFT_PLAIN_ERROR;
    int wallets = 0;
    Fresh("dry");
    const std::vector<DiskFault::Step> rows = Rows([&] { ASSERT_TRUE(Encrypt()) << m_encrypt_error.original; });
    ASSERT_FALSE(rows.empty());
    std::map<std::pair<DiskFault::Step, bool>, std::string> answers;
    std::string table;
    for (const bool onward : {false, true}) {
        for (const DiskFault::Step& step : rows) {
            const std::string row = Describe(step, onward);
            SCOPED_TRACE(row);
            Fresh("row" + std::to_string(++wallets));
            const std::vector<std::string> secrets = PlainSecrets();
            ASSERT_GE(secrets.size(), 7U);
            m_fault.target = step;
            m_fault.onward = onward;
            bool ok = false;
            bool may_hold = false;
            Armed([&] {
                m_encrypt_error = {};
                ok = m_wallet->EncryptWallet(SecureString("correct horse"), m_encrypt_error, &may_hold);
            });
            m_fault.target.reset();
            EXPECT_GT(m_fault.fired, 0);
            // Only a file that may hold the encryption stops the node.
            const bool stopped = ShutdownRequested();
            AbortShutdown();
            EXPECT_EQ(stopped, may_hold);
            const std::string answer = ok                                        ? "encrypted"
                                       : may_hold                                ? "may hold"
                                       : m_encrypt_error.original == unencrypted ? "unencrypted"
                                                                                 : "not begun";
            answers[{step, onward}] = answer;
            table += row + ": " + answer + "\n";
            // One failing step leaves a file that reads back; a disk failing from
            // then on may not (reading it back syncs the journal again).
            if (!onward) {
                EXPECT_FALSE(may_hold);
            }
            if (ok) {
                // The node stays up, the wallet encrypted and locked; it opens.
                EXPECT_TRUE(m_wallet->IsLocked());
                EXPECT_TRUE(m_wallet->Unlock(SecureString("correct horse")));
                m_wallet->Lock();
            } else if (answer == "not begun") {
                // The master key's write failed first: nothing was encrypted, and
                // the wallet goes on plain.
                EXPECT_FALSE(m_wallet->IsCrypted());
            } else {
                if (may_hold) {
                    EXPECT_NE(m_encrypt_error.original.find("may hold it"), std::string::npos);
                } else {
                    EXPECT_EQ(m_encrypt_error.original, unencrypted);
                }
            }
            const std::string none = strprintf("wallet.dat: 0 of %u; wallet.dat-journal: 0 of %u; ", secrets.size(),
                                               secrets.size());
            const std::string left_at_once = SecretsLeft(secrets);
            // A crash right after the answer leaves it as answered.
            if (std::unique_ptr<CWallet> crashed = LoadAfterCrash(shim)) {
                if (!may_hold) {
                    EXPECT_EQ(crashed->IsCrypted(), ok) << "after a crash: " << m_encrypt_error.original;
                }
                if (crashed->IsCrypted()) {
                    EXPECT_TRUE(crashed->Unlock(SecureString("correct horse")));
                }
            }
            const std::string running = KeysView(*m_wallet);
            std::unique_ptr<CWallet> reloaded = Reopen();
            ASSERT_TRUE(reloaded);
            const bool in_file = reloaded->IsCrypted();
            // What the running wallet shows of its keys after the answer is the file's.
            if (!may_hold) {
                EXPECT_EQ(running, KeysView(*reloaded)) << m_encrypt_error.original;
            }
            if (!may_hold) {
                EXPECT_EQ(in_file, ok) << m_encrypt_error.original;
            }
            if (in_file) {
                EXPECT_FALSE(reloaded->Unlock(SecureString("wrong horse")));
                EXPECT_TRUE(reloaded->Unlock(SecureString("correct horse")));
                EXPECT_EQ(left_at_once, none);
                reloaded.reset();
                EXPECT_EQ(SecretsLeft(secrets), none);
            }
            reloaded.reset();
        }
    }
    // The commit's last sync, the journal's, leaves the encryption in the file:
    // answered as such once, never as unencrypted with the disk failing from
    // then on; earlier syncs leave the file plain.
    const DiskFault::Step last = *std::max_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        const auto key = [](const DiskFault::Step& s) {
            return std::make_tuple(s.phase == "COMMIT" && s.file == SqliteVfsShim::File::JOURNAL &&
                                       s.op == SqliteVfsShim::Op::SYNC,
                                   s.nth);
        };
        return key(a) < key(b);
    });
    ASSERT_EQ(last.phase, "COMMIT");
    EXPECT_EQ(answers[std::make_pair(last, false)], "encrypted") << table;
    EXPECT_NE(answers[std::make_pair(last, true)], "unencrypted") << table;
    std::set<std::string> kinds;
    for (const auto& [row, answer] : answers) kinds.insert(answer);
    EXPECT_EQ(kinds.count("unencrypted"), 1U) << table;
}

// The same for a passphrase change's write of the new master key: the answer,
// the running wallet, the reopened file and the files a crash right after the
// answer leaves agree on the passphrase that opens it.
TEST_F(WalletEncryptionDiskFault, ThePassphraseIsWhatTheFileHolds)
{
    const std::unique_ptr<SQLiteDatabase> keep_sqlite = CreateMockWalletDatabase();
    SqliteVfsShim shim([this](SqliteVfsShim::File file, SqliteVfsShim::Op op, sqlite3_int64, int) {
        return m_fault.OnStep(file, op);
    }, /*keep_synced=*/true);
    const OnExit close_first([this] { m_wallet.reset(); });

    const SecureString old_pass("old horse"), new_pass("new horse");
    int wallets = 0;
    Fresh("dry");
    ASSERT_TRUE(Encrypt("old horse")) << m_encrypt_error.original;
    const std::vector<DiskFault::Step> rows =
        Rows([&] { ASSERT_TRUE(m_wallet->ChangeWalletPassphrase(old_pass, new_pass)); });
    ASSERT_FALSE(rows.empty());
    std::map<std::pair<DiskFault::Step, bool>, std::string> changes;
    for (const bool onward : {false, true}) {
        for (const DiskFault::Step& step : rows) {
            const std::string row = Describe(step, onward);
            SCOPED_TRACE(row);
            {
                // Begun locked and unlocked on alternate rows.
                const bool was_locked = (&step - rows.data()) % 2 == 0;
                SCOPED_TRACE(was_locked ? "locked" : "unlocked");
                Fresh("row" + std::to_string(++wallets));
                ASSERT_TRUE(Encrypt("old horse")) << m_encrypt_error.original;
                const std::string old_record = MasterKeyRecord();
                const std::string none = "wallet.dat: 0 of 1; wallet.dat-journal: 0 of 1; ";
                if (!was_locked) {
                    ASSERT_TRUE(m_wallet->Unlock(old_pass));
                }
                m_fault.target = step;
                m_fault.onward = onward;
                bool changed = false;
                bilingual_str file_error;
                Armed([&] { changed = m_wallet->ChangeWalletPassphrase(old_pass, new_pass, &file_error); });
                m_fault.target.reset();
                EXPECT_GT(m_fault.fired, 0);
                EXPECT_FALSE(ShutdownRequested());
                const bool may_hold = file_error.original.find("may hold it") != std::string::npos;
                changes[std::make_pair(step, onward)] = changed ? "changed" : may_hold ? "may hold" : "unchanged";
                // Answered and held in memory alike; a disk failing from then on
                // may leave a file that does not read back.
                EXPECT_EQ(file_error.empty(), changed) << file_error.original;
                if (!onward) {
                    EXPECT_FALSE(may_hold) << file_error.original;
                }
                EXPECT_EQ(m_wallet->IsLocked(), was_locked || !changed);
                m_wallet->Lock();
                EXPECT_EQ(m_wallet->Unlock(new_pass), changed);
                EXPECT_EQ(m_wallet->Unlock(old_pass), !changed);
                // So do the files a crash right after the answer leaves.
                if (std::unique_ptr<CWallet> crashed = LoadAfterCrash(shim)) {
                    const bool crashed_new = crashed->Unlock(new_pass);
                    EXPECT_NE(crashed_new, crashed->Unlock(old_pass));
                    if (!may_hold) {
                        EXPECT_EQ(crashed_new, changed) << "after a crash: " << file_error.original;
                    }
                }
                // The file agrees; where it may hold the new one, one of the two opens it.
                const std::string left_at_once = SecretsLeft({old_record});
                std::unique_ptr<CWallet> reloaded = Reopen();
                ASSERT_TRUE(reloaded);
                const bool opens_new = reloaded->Unlock(new_pass);
                EXPECT_NE(opens_new, reloaded->Unlock(old_pass));
                if (!may_hold) {
                    EXPECT_EQ(opens_new, changed) << file_error.original;
                }
                // Once the file holds the new one, the record under the old
                // passphrase is in neither the file nor its journal: not at the
                // answer (unless the answer was a failure), nor after a load.
                if (opens_new) {
                    if (changed) {
                        EXPECT_EQ(left_at_once, none);
                    }
                    reloaded.reset();
                    EXPECT_EQ(SecretsLeft({old_record}), none);
                }
            }
        }
    }
    // The last sync, the journal's, leaves the new record in the file: answered
    // as changed once, never as unchanged with the disk failing from then on;
    // earlier syncs leave the old one.
    const DiskFault::Step last = rows.back();
    ASSERT_EQ(last.file, SqliteVfsShim::File::JOURNAL);
    ASSERT_EQ(last.op, SqliteVfsShim::Op::SYNC);
    EXPECT_EQ(changes[std::make_pair(last, false)], "changed");
    EXPECT_NE(changes[std::make_pair(last, true)], "unchanged");
    EXPECT_EQ(changes[std::make_pair(rows.front(), false)], "unchanged");
}

// No record under an old passphrase and no replaced or erased secret outlives
// its commit anywhere the wallet writes: one row for each write that replaces or
// erases a secret record (encryption of each kind of wallet, which erases the
// plain keys and replaces the seeds; a passphrase change, locked and unlocked,
// and two in a row). Each row scans the bytes of the file and its journal (free
// pages and the unallocated space of pages included) at the answer, of the files
// a power loss right after the answer leaves, and after a load.
TEST_F(WalletEncryptionDiskFault, NoReplacedSecretOutlivesItsCommit)
{
    const std::unique_ptr<SQLiteDatabase> keep_sqlite = CreateMockWalletDatabase();
    SqliteVfsShim shim([](SqliteVfsShim::File, SqliteVfsShim::Op, sqlite3_int64, int) { return SQLITE_OK; },
                       /*keep_synced=*/true);
    const OnExit close_first([this] { m_wallet.reset(); });

    const SecureString old_pass("old horse"), mid_pass("mid horse"), new_pass("new horse");
    const auto legacy = [this](const std::string& name) {
        m_wallet.reset();
        m_wallet = MakeWallet(name);
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->SetMinVersion(FEATURE_LATEST);
        ASSERT_TRUE(m_wallet->GetOrCreateLegacyScriptPubKeyMan()->SetupGeneration());
    };
    const auto encrypted = [this](const std::string& name, bool unlocked) {
        Fresh(name);
        ASSERT_TRUE(Encrypt("old horse")) << m_encrypt_error.original;
        if (unlocked) {
            ASSERT_TRUE(m_wallet->Unlock(SecureString("old horse")));
        }
    };
    // Secrets replaced during a call, after the row's list was taken.
    std::vector<std::string> in_between;
    struct Row {
        std::string name;
        std::function<void(const std::string&)> setup;
        /** The secrets the call replaces or erases, as hex. */
        std::function<std::vector<std::string>()> secrets;
        std::function<bool()> call;
        /** The passphrase that opens the wallet afterwards (none: unencrypted). */
        std::optional<std::string> opens;
    };
    const std::vector<Row> rows{
        {"encryptwallet, descriptor wallet", [this](const std::string& n) { Fresh(n); },
         [this] { return PlainSecrets(); }, [this] { return Encrypt("new horse"); }, "new horse"},
        {"encryptwallet, legacy wallet (its seed replaced)", legacy, [this] { return PlainSecrets(); },
         [this] { return Encrypt("new horse"); }, "new horse"},
        {"walletpassphrasechange, locked", [&](const std::string& n) { encrypted(n, false); },
         [this] { return std::vector<std::string>{MasterKeyRecord()}; },
         [&] { return m_wallet->ChangeWalletPassphrase(old_pass, new_pass); }, "new horse"},
        {"walletpassphrasechange, unlocked", [&](const std::string& n) { encrypted(n, true); },
         [this] { return std::vector<std::string>{MasterKeyRecord()}; },
         [&] { return m_wallet->ChangeWalletPassphrase(old_pass, new_pass); }, "new horse"},
        {"walletpassphrasechange twice", [&](const std::string& n) { encrypted(n, false); },
         [this] { return std::vector<std::string>{MasterKeyRecord()}; },
         [&] {
             if (!m_wallet->ChangeWalletPassphrase(old_pass, mid_pass)) return false;
             in_between.push_back(MasterKeyRecord());
             return m_wallet->ChangeWalletPassphrase(mid_pass, new_pass);
         },
         "new horse"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.setup("row" + std::to_string(++n));
        std::vector<std::string> secrets = row.secrets();
        ASSERT_FALSE(secrets.empty());
        in_between.clear();
        ASSERT_TRUE(row.call());
        secrets.insert(secrets.end(), in_between.begin(), in_between.end());
        EXPECT_FALSE(m_wallet->GetDatabase().RewritePending());
        const std::string none = strprintf("wallet.dat: 0 of %u; wallet.dat-journal: 0 of %u; ", secrets.size(),
                                           secrets.size());
        EXPECT_EQ(SecretsLeft(secrets), none) << "at the answer";
        const fs::path crash = Dir() / ("power-loss" + std::to_string(n));
        fs::create_directories(crash);
        shim.WriteSyncedFiles(File().string(), crash);
        EXPECT_EQ(SecretsIn(crash / "wallet.dat", secrets), none) << "after a power loss";
        {
            auto crashed = std::make_unique<CWallet>(nullptr, "crashed", Open(crash));
            bilingual_str error;
            ASSERT_EQ(crashed->LoadWallet(error), DBLoadResult::LOADED) << error.original;
            EXPECT_TRUE(crashed->Unlock(SecureString(*row.opens)));
        }
        std::unique_ptr<CWallet> reloaded = Reopen();
        ASSERT_TRUE(reloaded);
        EXPECT_TRUE(reloaded->Unlock(SecureString(*row.opens)));
        reloaded.reset();
        EXPECT_EQ(SecretsLeft(secrets), none) << "after a load";
    }
}

// Whatever step of the rewrite after the encryption's commit fails (the freed
// parts of the file, which held the plain keys, rewritten), once or from then on:
// the wallet is encrypted and answered so, and either no plain secret is left in
// the file or its journal, or the answer says that plain keys may remain and what
// removes them, the database says the rewrite is pending, and the next write
// (odd rows) or the next load (even rows) does it: then none is left.
TEST_F(WalletEncryptionDiskFault, AFailedRewriteIsSaidAndRedone)
{
    const std::unique_ptr<SQLiteDatabase> keep_sqlite = CreateMockWalletDatabase();
    SqliteVfsShim shim([this](SqliteVfsShim::File file, SqliteVfsShim::Op op, sqlite3_int64, int) {
        return m_fault.OnStep(file, op);
    }, /*keep_synced=*/true);
    const OnExit close_first([this] { m_wallet.reset(); });
    m_fault.record_rewrite = true;

    Fresh("dry");
    std::vector<DiskFault::Step> rows;
    for (const DiskFault::Step& step : Rows([&] { ASSERT_TRUE(Encrypt()) << m_encrypt_error.original; })) {
        if (step.phase.rfind("VACUUM", 0) == 0) rows.push_back(step);
    }
    ASSERT_GE(rows.size(), 3U);
    int wallets = 0;
    int pending_rows = 0;
    for (const bool onward : {false, true}) {
        for (const DiskFault::Step& step : rows) {
            const std::string row = Describe(step, onward);
            SCOPED_TRACE(row);
            Fresh("row" + std::to_string(++wallets));
            const std::vector<std::string> secrets = PlainSecrets();
            const std::string none = strprintf("wallet.dat: 0 of %u; wallet.dat-journal: 0 of %u; ", secrets.size(),
                                               secrets.size());
            m_fault.target = step;
            m_fault.onward = onward;
            bool ok = false;
            Armed([&] { ok = Encrypt(); });
            m_fault.target.reset();
            EXPECT_GT(m_fault.fired, 0);
            ASSERT_TRUE(ok) << m_encrypt_error.original;
            EXPECT_FALSE(ShutdownRequested());
            const bool pending = m_wallet->GetDatabase().RewritePending();
            if (pending) {
                ++pending_rows;
                EXPECT_NE(m_encrypt_error.original.find("may still hold plain keys until the rewrite"),
                          std::string::npos)
                    << m_encrypt_error.original;
            } else {
                EXPECT_EQ(m_encrypt_error.original, "");
                EXPECT_EQ(SecretsLeft(secrets), none);
            }
            if (wallets % 2 == 1) {
                // The next write (a commit of its own) rewrites the file.
                EXPECT_TRUE(WalletBatch(m_wallet->GetDatabase()).WriteOrderPosNext(7));
                EXPECT_FALSE(m_wallet->GetDatabase().RewritePending());
                EXPECT_EQ(SecretsLeft(secrets), none) << "after the next write";
            }
            std::unique_ptr<CWallet> reloaded = Reopen();
            ASSERT_TRUE(reloaded);
            EXPECT_FALSE(reloaded->GetDatabase().RewritePending());
            EXPECT_TRUE(reloaded->Unlock(SecureString("correct horse")));
            reloaded.reset();
            EXPECT_EQ(SecretsLeft(secrets), none) << "after a load";
        }
    }
    // Most failing steps leave the rewrite to be redone, and say so.
    EXPECT_GT(pending_rows, 0);
}

} // namespace
} // namespace test
