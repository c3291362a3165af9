// Post-quantum keys of the key managers: the look-ahead window over a real wallet
// file, reloads and a backup copy, the locked wallet, the derivation's refusals,
// the chain's reconciliation at load, ids already held, and a derivation that
// fails part-way leaving nothing behind.

#include <key_io.h>
#include <test/lib/python_oracle.h>
#include <test/wallet/pq_keyman_test_util.h>
#include <util/strencodings.h>
#include <wallet/crypter.h>
#include <wallet/scriptpubkeyman/pq_derive.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wallet;

namespace {

using PostQuantumKeys = test::PQKeymanTest;

// The expected log texts in these tests spell the window out as 3 keys, so the cases pass only
// while this is 3; the worked numbers in the comments below use that value too.
constexpr uint32_t W = test::PQKeymanTest::W;

// Reads the private key of the active seed through the manager itself, so an encrypted wallet has
// to be unlocked when this is called. A failure is recorded but does not stop the test, because a
// function that returns a value cannot use ASSERT.
CKey SeedOf(const LegacyScriptPubKeyMan& spk)
{
    CKey seed;
    EXPECT_TRUE(spk.GetKey(spk.GetHDChain().seed_id, seed));
    return seed;
}

// Derives straight from the seed, without the manager's chain, window or stored records. That
// makes the result an independent answer to which id the manager must hold at a given type and
// index.
uint256 ExpectedId(const CKey& seed, OutputType type, uint32_t index)
{
    PQDerivedKey key;
    EXPECT_TRUE(DerivePQKey(seed, type, index, key));
    return key.id;
}

/** The key of a record of type with key fields, as sqlite3's hex() prints it. */
std::string RecordKeyHex(const std::string& type, const std::string& fields_hex = "")
{
    // A record key starts with its type as a length byte followed by the text, so "pqkey" becomes
    // 0570716B6579. Any further key fields, such as the 32 bytes of an id, follow directly.
    std::string hex = HexStr(std::vector<unsigned char>{static_cast<unsigned char>(type.size())}) +
                      HexStr(MakeUCharSpan(type)) + fields_hex;
    // HexStr prints lower-case digits while the dump has upper-case ones, and the dump lines are
    // compared as text, so without this step no prefix would match.
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// A destination without metadata gives an empty string, so a path comparison fails with a readable
// message instead of dereferencing null.
std::string PathOf(const LegacyScriptPubKeyMan& spk, const CTxDestination& dest)
{
    const auto meta = spk.GetMetadata(dest);
    return meta ? meta->hdKeypath : "";
}

// An empty label is enough: what counts is that the address has an entry in the address book, from
// which a reload restores the hand-out position. The manager does not write this entry, so a test
// that skips the call loses the position on reload.
void NameAddress(test::KeymanTestStorage& storage, const CTxDestination& dest)
{
    ASSERT_TRUE(WalletBatch(storage.db()).WriteName(EncodeDestination(dest), ""));
}

// The stored keys of a wallet, read from the file by Python: sqlite3, the record
// codec, SHA-256 of each public key against its id, and for "cpqkey" openssl
// decrypting the secret under the master key with the id's first 16 bytes as IV.
const char* const STORED_KEYS = R"(import hashlib, subprocess, sys
lines = sys.stdin.read().split()
sys.path.insert(0, lines[0])
import wallet_records
master = lines[2] if len(lines) > 2 else ""
for rtype, fields, value in wallet_records.read_records(lines[1]):
    if rtype not in ("pqkey", "cpqkey"):
        continue
    pub = bytes.fromhex(value["pubkey"])
    secret = bytes.fromhex(value["secret"])
    if rtype == "cpqkey":
        secret = subprocess.run(["openssl", "enc", "-d", "-aes-256-cbc", "-K", master, "-iv", fields[:32]],
                                input=secret, capture_output=True, check=True).stdout
    print(rtype, fields, value["type"], hashlib.sha256(pub).hexdigest() == fields, secret.hex())
)";

/** Checks that the closed file of storage holds exactly the window keys 0 .. W-1
 *  of each type of seed, as records of rtype, with the derived secrets. */
void ExpectStoredWindow(test::KeymanTestStorage& storage, const CKey& seed, const std::string& rtype)
{
    // Another process reads the file, so the database is closed first. It is opened again before
    // the first assertion, because a failing ASSERT returns at once and would otherwise leave the
    // caller with a closed storage.
    storage.CloseDatabase();
    // The script splits its input at whitespace and takes the fields by position: module
    // directory, wallet file, then the optional master key. Neither path may therefore contain a
    // space.
    std::vector<std::string> input{(test::SourceDir() / "test/functional/test_framework").string(), storage.File().string()};
    if (storage.HasEncryptionKeys()) input.push_back(HexStr(storage.MasterKey()));
    const auto lines = test::RunPython(STORED_KEYS, input);
    storage.Reopen();
    // The exact count is what rules out surplus records. The loops below look up 2 * W different
    // ids, so if all of them are found among exactly that many lines, nothing else was stored.
    ASSERT_EQ(lines.size(), 2 * W);
    std::map<std::string, std::string> secrets;
    for (const std::string& line : lines) {
        std::istringstream ss(line);
        std::string got_rtype, id, type, id_ok, secret;
        ss >> got_rtype >> id >> type >> id_ok >> secret;
        EXPECT_EQ(got_rtype, rtype);
        EXPECT_EQ(id_ok, "True");
        // Type and secret are joined so that a single comparison per id covers both.
        secrets[id] = type + " " + secret;
    }
    for (OutputType type : {OutputType::MLDSA, OutputType::SLHDSA}) {
        for (uint32_t i = 0; i < W; ++i) {
            PQDerivedKey key;
            ASSERT_TRUE(DerivePQKey(seed, type, i, key));
            // An id missing from the file makes operator[] insert an empty string, which cannot
            // equal a type number followed by a secret, so a missing key shows up as a mismatch.
            EXPECT_EQ(secrets[HexStr(key.id)], std::to_string(static_cast<int>(type)) + " " +
                                                   HexStr(std::vector<unsigned char>(key.secret.begin(), key.secret.end())));
        }
    }
}

// Checks the window in memory, in the file and through an outside reader, then takes addresses
// from it and reloads. Each type has its own index, so using one must leave the other where it
// was.
TEST_F(PostQuantumKeys, WindowIsStoredAheadAndHandedOutInOrder)
{
    test::KeymanTestStorage storage(WalletDir());
    auto spk = SeededManager(storage);
    ASSERT_TRUE(spk->TopUp());
    EXPECT_EQ(spk->GetPQHDChain().mldsa_index, W);
    EXPECT_EQ(spk->GetPQHDChain().slhdsa_index, W);
    // The braces convert the unsigned constant to int, which avoids a signed and unsigned
    // comparison. This is no narrowing error because W is a constexpr value that fits.
    EXPECT_EQ(CountRecords(storage, "pqkey"), int{2 * W});
    EXPECT_EQ(CountRecords(storage, "pqkeymeta"), int{2 * W});
    EXPECT_EQ(CountRecords(storage, "pqhdchain"), 1);
    PQHDChain in_file;
    // Read back from the database rather than from the manager, so a chain that was advanced in
    // memory but never written would be caught.
    ASSERT_TRUE(storage.db().MakeBatch()->Read(DBKeys::PQHDCHAIN, in_file));
    EXPECT_EQ(in_file, (PQHDChain{W, W, spk->GetHDChain().seed_id}));
    EXPECT_TRUE(m_log.Has("post-quantum look-ahead added 3 mldsa and 3 slhdsa keys, next indexes 3 and 3"));
    // This closes and reopens the database underneath the live manager, which goes on using the
    // same storage object below.
    ExpectStoredWindow(storage, SeedOf(*spk), "pqkey");

    // Addresses come from the window at 0, 1, ...; each one moves the window on.
    const CKey seed = SeedOf(*spk);
    for (uint32_t i = 0; i < 2; ++i) {
        const CTxDestination dest = NewAddress(*spk, OutputType::MLDSA);
        EXPECT_EQ(ProgramOf(dest), ExpectedId(seed, OutputType::MLDSA, i));
        EXPECT_EQ(PathOf(*spk, dest), "pq/mldsa/" + std::to_string(i));
        // The index counts derived keys, not addresses given out. Handing out index 0 moves it
        // from 3 to 4 and handing out index 1 moves it to 5, so W unused keys always lie ahead.
        EXPECT_EQ(spk->GetPQHDChain().mldsa_index, W + i + 1);
        NameAddress(storage, dest);
    }
    EXPECT_EQ(spk->GetPQHDChain().slhdsa_index, W);
    const CTxDestination slh = NewAddress(*spk, OutputType::SLHDSA);
    EXPECT_EQ(ProgramOf(slh), ExpectedId(seed, OutputType::SLHDSA, 0));
    NameAddress(storage, slh);

    // After a reload the address book puts the hand-out positions back: the next
    // addresses continue, none repeats.
    spk.reset();
    storage.Reopen();
    LegacyScriptPubKeyMan reloaded(storage);
    const auto loaded = test::LoadManager(reloaded, storage.db());
    ASSERT_TRUE(loaded.reconciled) << loaded.reconcile_error;
    // The position is the next index to give out: named addresses at 0 and 1 restore it to 2. The
    // unused keys ahead of it, already in the file, do not count as handed out.
    EXPECT_EQ(reloaded.GetPQHandOut().mldsa, 2u);
    EXPECT_EQ(reloaded.GetPQHandOut().slhdsa, 1u);
    EXPECT_EQ(PathOf(reloaded, NewAddress(reloaded, OutputType::MLDSA)), "pq/mldsa/2");
    EXPECT_EQ(PathOf(reloaded, NewAddress(reloaded, OutputType::SLHDSA)), "pq/slhdsa/1");
}

// A copy of the file taken before any address was given out must still own the addresses given out
// later, as long as they lie inside the window it was saved with.
TEST_F(PostQuantumKeys, BackupFromCreationOwnsTheAddressesHandedOutLater)
{
    test::KeymanTestStorage storage(WalletDir());
    auto spk = SeededManager(storage);
    ASSERT_TRUE(spk->TopUp());
    // The file is copied while no connection has it open, so the copy is complete and no
    // transaction is pending in it.
    storage.CloseDatabase();
    const fs::path backup_dir = Dir() / "backup";
    fs::create_directories(backup_dir);
    fs::copy_file(storage.File(), backup_dir / "wallet.dat");
    storage.Reopen();

    std::map<OutputType, CScript> last;
    for (OutputType type : {OutputType::MLDSA, OutputType::SLHDSA}) {
        // Takes W - 1 addresses of each type, indexes 0 and 1, and keeps the script of the last
        // one. That index is still covered by the copy, which was saved with keys 0 to 2.
        for (uint32_t i = 0; i + 1 < W; ++i) last[type] = GetScriptForDestination(NewAddress(*spk, type));
    }

    test::KeymanTestStorage copy(backup_dir);
    LegacyScriptPubKeyMan restored(copy);
    ASSERT_TRUE(test::LoadManager(restored, copy.db()).reconciled);
    for (const auto& [type, script] : last) {
        SCOPED_TRACE(FormatOutputType(type));
        EXPECT_EQ(restored.IsMine(script), ISMINE_SPENDABLE);
        // The payment is seen: the window moves past its key.
        restored.MarkUnusedAddresses(script);
    }
    // The payment is at index W - 2 = 1, so positions 0 and 1 count as used and the next one is 2.
    // A full window of 3 beyond that ends at 5, which is 2 * W - 1; the copy started at 3.
    EXPECT_EQ(restored.GetPQHDChain().mldsa_index, 2 * W - 1);
    EXPECT_EQ(restored.GetPQHDChain().slhdsa_index, 2 * W - 1);
    // The copy has no address book entries for these addresses, so its position moved through the
    // payment alone.
    EXPECT_EQ(restored.GetPQHandOut().mldsa, W - 1);
}

// Recognising a key needs only its id and public data, while signing and deriving need the master
// key. The test walks that border by locking, receiving a payment, and unlocking again.
TEST_F(PostQuantumKeys, EncryptedWalletStoresOnlyEncryptedKeysAndRefusesWhileLocked)
{
    test::KeymanTestStorage storage(WalletDir());
    // Encryption is set up before the seed is made, so the keys are written encrypted from the
    // start and no plain record exists at any time.
    storage.Encrypt();
    auto spk = SeededManager(storage);
    ASSERT_TRUE(spk->TopUp());
    const CKey seed = SeedOf(*spk);
    ExpectStoredWindow(storage, seed, "cpqkey");

    // Locked: owned and known, but no secret and no new address.
    const CTxDestination first = PQDestination(*GetPQTypeInfo(OutputType::MLDSA), ExpectedId(seed, OutputType::MLDSA, 0));
    storage.Lock();
    OutputType type;
    std::vector<unsigned char> pubkey;
    SecureBytes secret;
    EXPECT_TRUE(spk->HavePQKey(ProgramOf(first)));
    EXPECT_FALSE(spk->GetPQKey(ProgramOf(first), type, pubkey, secret));
    EXPECT_EQ(spk->IsMine(GetScriptForDestination(first)), ISMINE_SPENDABLE);
    CTxDestination dest;
    std::string error;
    // The request is refused even though keys 0 to 2 are stored and none of them has been given
    // out.
    EXPECT_FALSE(spk->GetNewDestination(OutputType::MLDSA, dest, error));
    EXPECT_EQ(error, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    // A payment seen while locked moves the hand-out index; the window follows at
    // the next unlock.
    spk->MarkUnusedAddresses(GetScriptForDestination(first));
    EXPECT_EQ(spk->GetPQHandOut().mldsa, 1u);
    // Hand-out and window part here: the position can advance from public data, but key 3 cannot
    // be derived without the seed, so the index stays at 3.
    EXPECT_EQ(spk->GetPQHDChain().mldsa_index, W);
    // The window is now one key short and that key cannot be made while locked, so the top-up has
    // to report failure instead of passing the gap over.
    EXPECT_FALSE(spk->TopUp());
    storage.Unlock();
    EXPECT_TRUE(spk->GetPQKey(ProgramOf(first), type, pubkey, secret));
    // A full-length ML-DSA secret, the same size the loader table at the end of these tests
    // accepts.
    EXPECT_EQ(secret.size(), 4032u);
    ASSERT_TRUE(spk->TopUp());
    // One used position plus a window of 3 gives 4, so this top-up adds exactly the key that was
    // missed while locked.
    EXPECT_EQ(spk->GetPQHDChain().mldsa_index, W + 1);
    // Index 0 was seen in a payment while locked, so it is not offered as a new address.
    EXPECT_EQ(PathOf(*spk, NewAddress(*spk, OutputType::MLDSA)), "pq/mldsa/1");
}

// The old seed keeps its own hand-out position and window beside those of the active seed, both
// looked up by the id of the old seed. The test uses keys of the old seed before and after the
// change and checks that neither seed disturbs the other.
TEST_F(PostQuantumKeys, ReplacedSeedKeepsEveryKeyAndItsLookAheadFollowsUse)
{
    // A copy of the wallet made before the seed was replaced may hand out any key
    // of the old look-ahead: every one stays, and a payment seen to one moves the
    // old seed's window on, in a plain and in an encrypted (locked, then
    // unlocked) manager.
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const fs::path dir = WalletDir() / (encrypted ? "encrypted" : "plain");
        fs::create_directories(dir);
        test::KeymanTestStorage storage(dir);
        if (encrypted) storage.Encrypt();
        auto spk = SeededManager(storage);
        ASSERT_TRUE(spk->TopUp());
        const CKey old_seed = SeedOf(*spk);
        // Handed out here: ML-DSA 0 by request (named, as a new address is),
        // SLH-DSA 0 and 1 by a payment seen to 1.
        const CTxDestination asked = NewAddress(*spk, OutputType::MLDSA);
        NameAddress(storage, asked);
        // A payment to index 1 counts everything up to it as used, so index 0 is passed over
        // although it was never asked for, and the position becomes 2.
        spk->MarkUnusedAddresses(PQScript(OutputType::SLHDSA, ExpectedId(old_seed, OutputType::SLHDSA, 1)));
        std::vector<std::pair<OutputType, uint256>> old_keys;
        // The ranges follow from the use above: one ML-DSA position used plus the window gives
        // indexes 0 to 3, and two SLH-DSA positions used plus the window give 0 to 4.
        for (uint32_t i = 0; i < W + 1; ++i) old_keys.emplace_back(OutputType::MLDSA, ExpectedId(old_seed, OutputType::MLDSA, i));
        for (uint32_t i = 0; i < W + 2; ++i) old_keys.emplace_back(OutputType::SLHDSA, ExpectedId(old_seed, OutputType::SLHDSA, i));

        {
            // Making the new seed and switching to it happen under one hold of the key store lock.
            LOCK(spk->cs_KeyStore);
            spk->SetHDSeed(spk->GenerateNewSeed());
        }
        ASSERT_TRUE(spk->TopUp());
        const CKey new_seed = SeedOf(*spk);
        const CKeyID old_id = old_seed.GetPubKey().GetID();
        // The positions reached before the change are carried over under the old seed's id, so its
        // later look-ahead continues from there and does not start again at 0.
        EXPECT_EQ(spk->GetReplacedPQHandOut(old_id).mldsa, 1u);
        EXPECT_EQ(spk->GetReplacedPQHandOut(old_id).slhdsa, 2u);
        for (const auto& [type, id] : old_keys) EXPECT_EQ(spk->IsMine(PQScript(type, id)), ISMINE_SPENDABLE);
        // The sum is 4 old ML-DSA keys, 5 old SLH-DSA keys and 2 * 3 keys in the new seed's
        // windows, 15 records in all. A smaller count would mean that replacing the seed dropped
        // something.
        const int records = static_cast<int>(old_keys.size() + 2 * W);
        EXPECT_EQ(CountRecords(storage, encrypted ? "cpqkey" : "pqkey"), records);

        // The copy hands out the old ML-DSA W (the last of its window) and it is
        // paid: W more keys of the old seed follow it, once unlocked.
        if (encrypted) storage.Lock();
        spk->MarkUnusedAddresses(PQScript(OutputType::MLDSA, ExpectedId(old_seed, OutputType::MLDSA, W)));
        // Index 3 was paid, so the next position is 4. The window should then reach key 6, while
        // only keys 0 to 3 exist.
        EXPECT_EQ(spk->GetReplacedPQHandOut(old_id).mldsa, W + 1);
        // The plain manager has the old seed's secret at hand, so the payment above already
        // extended the window by itself. The encrypted one has to wait for the unlock and an
        // explicit call.
        if (encrypted) {
            EXPECT_FALSE(spk->HavePQKey(ExpectedId(old_seed, OutputType::MLDSA, W + 1)));
            EXPECT_FALSE(spk->TopUpReplacedPQSeeds());
            storage.Unlock();
            unsigned int added = 0;
            ASSERT_TRUE(spk->TopUpReplacedPQSeeds(&added));
            // Keys 4, 5 and 6 are the ones missing after the payment at index 3.
            EXPECT_EQ(added, W);
        }
        EXPECT_TRUE(m_log.Has("post-quantum look-ahead of replaced seeds added 3 keys"));
        for (uint32_t i = W + 1; i <= 2 * W; ++i) {
            const uint256 id = ExpectedId(old_seed, OutputType::MLDSA, i);
            EXPECT_EQ(spk->IsMine(PQScript(OutputType::MLDSA, id)), ISMINE_SPENDABLE) << i;
            EXPECT_EQ(PathOf(*spk, PQDestination(*GetPQTypeInfo(OutputType::MLDSA), id)), "pq/mldsa/" + std::to_string(i));
        }
        // Index 7 lies just beyond the new window; finding it would mean the look-ahead overshot.
        EXPECT_FALSE(spk->HavePQKey(ExpectedId(old_seed, OutputType::MLDSA, 2 * W + 1)));
        EXPECT_EQ(CountRecords(storage, encrypted ? "cpqkey" : "pqkey"), records + static_cast<int>(W));
        EXPECT_EQ(CountRecords(storage, encrypted ? "pqkey" : "cpqkey"), 0);
        // Nothing more to do, and nothing written for it.
        storage.db().ResetCounts();
        // Starts at a non-zero value so that the 0 checked below proves the call sets it even when
        // it adds nothing.
        unsigned int added = 1;
        EXPECT_TRUE(spk->TopUpReplacedPQSeeds(&added));
        EXPECT_EQ(added, 0u);
        // Not even an empty transaction is opened when every old window is already full.
        EXPECT_EQ(storage.db().begins, 0);
        // New addresses come only from the new seed; its window is its own.
        EXPECT_EQ(spk->GetPQHDChain().mldsa_index, W);
        EXPECT_EQ(ProgramOf(NewAddress(*spk, OutputType::MLDSA)), ExpectedId(new_seed, OutputType::MLDSA, 0));
        EXPECT_EQ(ProgramOf(NewAddress(*spk, OutputType::SLHDSA)), ExpectedId(new_seed, OutputType::SLHDSA, 0));

        // The file keeps them: a reload owns and signs with every one.
        spk.reset();
        storage.Reopen();
        LegacyScriptPubKeyMan reloaded(storage);
        const auto loaded = test::LoadManager(reloaded, storage.db());
        ASSERT_TRUE(loaded.reconciled) << loaded.reconcile_error;
        EXPECT_EQ(reloaded.GetPQHDChain().seed_id, new_seed.GetPubKey().GetID());
        // Back to 1 from 4: only the named address is recorded in the file, and the payment marked
        // before the reload is not. The keys derived because of that payment are still there, as
        // the loop below shows.
        EXPECT_EQ(reloaded.GetReplacedPQHandOut(old_id).mldsa, 1u); // the named address
        OutputType type;
        std::vector<unsigned char> pubkey;
        SecureBytes secret;
        for (uint32_t i = 0; i <= 2 * W; ++i) {
            EXPECT_TRUE(reloaded.GetPQKey(ExpectedId(old_seed, OutputType::MLDSA, i), type, pubkey, secret)) << i;
        }
        // With the position at 1 the window needs keys up to index 3, and the file already has 0
        // to 6, so nothing is added.
        EXPECT_TRUE(reloaded.TopUpReplacedPQSeeds(&added));
        EXPECT_EQ(added, 0u);
    }
}

// When the caller already has a transaction open, the derivation must write into it without
// beginning or committing one itself. Otherwise the caller's abort could not take the keys back.
TEST_F(PostQuantumKeys, DerivationInsideAnOpenTransactionBelongsToIt)
{
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        test::KeymanTestStorage storage(WalletDir() / (commit ? "c" : "r"));
        auto spk = SeededManager(storage);
        {
            // The batch lives in its own block so that the transaction has ended and the batch is
            // gone before the records are counted.
            WalletBatch outer(storage.db());
            ASSERT_TRUE(outer.TxnBegin());
            // Reset after the outer begin, so the zero counts below concern the derivation alone.
            storage.db().ResetCounts();
            NewAddress(*spk, OutputType::MLDSA);
            EXPECT_EQ(storage.db().begins, 0);
            EXPECT_EQ(storage.db().commits, 0);
            EXPECT_EQ(spk->GetPQHDChain().mldsa_index, W + 1);
            ASSERT_TRUE(commit ? outer.TxnCommit() : outer.TxnAbort());
        }
        // One address with a full window behind it makes 4 records of each kind on commit. After
        // the abort none may remain, which shows that no part was written outside the transaction.
        EXPECT_EQ(CountRecords(storage, "pqkey"), commit ? int{W + 1} : 0);
        EXPECT_EQ(CountRecords(storage, "pqkeymeta"), commit ? int{W + 1} : 0);
    }
}

// Each case breaks one precondition of a derivation and expects its own message. The chain is
// compared before and after, because a refused request must not use up an index.
TEST_F(PostQuantumKeys, DerivationRefusals)
{
    struct Case {
        const char* name;
        // Runs after the manager exists and, where wanted, has its seed, so it spoils a state that
        // would otherwise work.
        std::function<void(test::KeymanTestStorage&, LegacyScriptPubKeyMan&)> setup;
        bool seeded;
        std::string error;
    };
    const CKeyID other_seed(uint160(std::vector<unsigned char>(20, 9)));
    const Case cases[] = {
        {"private keys disabled", [](auto& st, auto&) { st.flags |= WALLET_FLAG_DISABLE_PRIVATE_KEYS; }, true,
         "Error: Private keys are disabled for this wallet"},
        {"locked", [](auto& st, auto&) { st.Lock(); }, true,
         "Error: Please enter the wallet passphrase with walletpassphrase first."},
        {"no seed", [](auto&, auto&) {}, false, "Error: Wallet HD seed is not available for post-quantum key derivation"},
        {"chain of another seed", [&](auto&, auto& spk) { spk.LoadPQHDChain(PQHDChain{0, 0, other_seed}); }, true,
         "Error: Post-quantum HD chain does not match the active wallet seed"},
        {"no chain", [&](auto&, auto& spk) { spk.LoadPQHDChain(PQHDChain{}); }, true,
         "Error: Post-quantum HD chain does not match the active wallet seed"},
        {"exhausted", [&](auto&, auto& spk) {
             // This is the largest uint32_t value. The counter names the next index and must be
             // raised after use, which here would wrap to 0 and repeat old keys, so it stands for
             // exhausted.
             spk.LoadPQHDChain(PQHDChain{4294967295u, 0, spk.GetHDChain().seed_id});
         }, true, "Error: Post-quantum address derivation counter exhausted"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::KeymanTestStorage storage(WalletDir() / std::to_string(n++));
        // Encryption has to come before the seed is created, and locking after it: a seed cannot
        // be stored in a locked wallet, and the case needs one to show that the lock is what
        // refuses.
        if (std::string(c.name) == "locked") storage.Encrypt();
        auto spk = c.seeded ? SeededManager(storage) : std::make_unique<LegacyScriptPubKeyMan>(storage);
        c.setup(storage, *spk);
        const PQHDChain before = spk->GetPQHDChain();
        CTxDestination dest;
        std::string error;
        EXPECT_FALSE(spk->GetNewDestination(OutputType::MLDSA, dest, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(spk->GetPQHDChain(), before);
    }
}

// The last index that can be derived is 4294967294, since the counter must still be able to move
// one past it. The test starts there and crosses the end.
TEST_F(PostQuantumKeys, LastIndexThenExhausted)
{
    test::KeymanTestStorage storage(WalletDir());
    auto spk = SeededManager(storage);
    const CKeyID seed_id = spk->GetHDChain().seed_id;
    spk->LoadPQHDChain(PQHDChain{0, 4294967294u, seed_id});
    // One index is left, so the address is given even though the window behind it cannot be
    // filled.
    const CTxDestination dest = NewAddress(*spk, OutputType::SLHDSA);
    EXPECT_EQ(ProgramOf(dest), ExpectedId(SeedOf(*spk), OutputType::SLHDSA, 4294967294u));
    EXPECT_EQ(PathOf(*spk, dest), "pq/slhdsa/4294967294");
    EXPECT_EQ(spk->GetPQHDChain().slhdsa_index, 4294967295u);
    // The window cannot move past the end; the top-up stops there quietly.
    EXPECT_TRUE(spk->TopUp());
    CTxDestination next;
    std::string error;
    EXPECT_FALSE(spk->GetNewDestination(OutputType::SLHDSA, next, error));
    EXPECT_EQ(error, "Error: Post-quantum address derivation counter exhausted");
    // The other type goes on.
    EXPECT_EQ(PathOf(*spk, NewAddress(*spk, OutputType::MLDSA)), "pq/mldsa/0");
}

// Feeds a chain and key metadata to the loaders and lets the reconciliation decide between
// keeping, raising, rebuilding or refusing the chain. Only ids and paths are loaded, so the result
// cannot depend on any secret.
TEST_F(PostQuantumKeys, ReconcileAtLoad)
{
    const CKeyID active(uint160(std::vector<unsigned char>(20, 1)));
    const CKeyID other(uint160(std::vector<unsigned char>(20, 2)));
    const auto meta = [](const CKeyID& seed, const std::string& path) {
        CKeyMetadata m(1700000000);
        m.hd_seed_id = seed;
        m.hdKeypath = path;
        return m;
    };
    struct Case {
        const char* name;
        PQHDChain stored;
        std::vector<CKeyMetadata> metadata;
        std::optional<PQHDChain> result; //!< none: refused
        bool written;
        std::string error;
    };
    // An index must be above every one its seed's metadata records: a stored 3 with metadata at 7
    // becomes 8, while metadata at 2 leaves 3 alone. A chain of another seed is rebuilt if the
    // active seed has metadata, {5, 5} with slhdsa/2 giving {0, 3}, and refused if it has none. A
    // chain that is missing altogether is created, at zero if need be. Metadata at 4294967295 is
    // refused because one more does not fit.
    const Case cases[] = {
        {"behind its metadata", {3, 0, active}, {meta(active, "pq/mldsa/7")}, PQHDChain{8, 0, active}, true, ""},
        {"in step", {3, 0, active}, {meta(active, "pq/mldsa/2")}, PQHDChain{3, 0, active}, false, ""},
        {"no metadata", {3, 0, active}, {}, PQHDChain{3, 0, active}, false, ""},
        {"of another seed, metadata of this one", {5, 5, other}, {meta(active, "pq/slhdsa/2")}, PQHDChain{0, 3, active}, true, ""},
        {"of another seed only", {5, 5, other}, {meta(other, "pq/slhdsa/9")}, std::nullopt, false,
         "Post-quantum HD chain seed does not match the active wallet seed"},
        {"missing", {}, {meta(active, "pq/mldsa/1"), meta(active, "pq/slhdsa/4")}, PQHDChain{2, 5, active}, true, ""},
        {"missing, no metadata", {}, {}, PQHDChain{0, 0, active}, true, ""},
        {"other paths ignored", {0, 0, active}, {meta(active, "pq/foo/9"), meta(active, "m/0'/0'/4'"), meta(other, "pq/mldsa/9")},
         PQHDChain{0, 0, active}, false, ""},
        {"bad ML-DSA path", {0, 0, active}, {meta(active, "pq/mldsa/12a")}, std::nullopt, false,
         "Invalid ML-DSA post-quantum derivation metadata"},
        {"bad SLH-DSA path", {0, 0, active}, {meta(active, "pq/slhdsa/-1")}, std::nullopt, false,
         "Invalid SLH-DSA post-quantum derivation metadata"},
        {"ML-DSA at the end", {0, 0, active}, {meta(active, "pq/mldsa/4294967295")}, std::nullopt, false,
         "ML-DSA post-quantum derivation counter exhausted"},
        {"SLH-DSA at the end", {0, 0, active}, {meta(active, "pq/slhdsa/4294967295")}, std::nullopt, false,
         "SLH-DSA post-quantum derivation counter exhausted"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::KeymanTestStorage storage(WalletDir() / std::to_string(n++));
        LegacyScriptPubKeyMan spk(storage);
        CHDChain hd;
        hd.seed_id = active;
        spk.LoadHDChain(hd);
        spk.LoadPQHDChain(c.stored);
        for (size_t i = 0; i < c.metadata.size(); ++i) {
            // Each entry gets its own id, bytes of 1, then of 2 and so on, since entries under one
            // id would replace each other. Counting from 1 also avoids the null id.
            spk.LoadPQKeyMetadata(uint256(std::vector<unsigned char>(32, static_cast<unsigned char>(i + 1))), c.metadata[i]);
        }
        storage.db().ResetCounts();
        WalletBatch batch(storage.db());
        std::string error;
        EXPECT_EQ(spk.ReconcilePQHDChain(batch, error), c.result.has_value());
        EXPECT_EQ(error, c.error);
        // A refusal leaves the chain in memory exactly as it was loaded, with no partial
        // correction.
        EXPECT_EQ(spk.GetPQHDChain(), c.result.value_or(c.stored));
        EXPECT_EQ(storage.db().writes, c.written ? 1 : 0);
        PQHDChain in_file;
        // The loaders change memory only, so the file starts without a chain record. Finding one
        // here therefore means the reconciliation wrote it, and a chain already in step is
        // expected to stay unwritten.
        EXPECT_EQ(storage.db().MakeBatch()->Read(DBKeys::PQHDCHAIN, in_file), c.written);
        if (c.written) {
            EXPECT_EQ(in_file, *c.result);
        }
    }

    // No active seed: nothing to reconcile. A failed write leaves the chain.
    test::KeymanTestStorage storage(WalletDir() / "last");
    LegacyScriptPubKeyMan unseeded(storage);
    unseeded.LoadPQHDChain(PQHDChain{1, 1, other});
    WalletBatch batch(storage.db());
    std::string error;
    // The chain names a seed, but the manager has no active one to compare it with, so this
    // succeeds and the chain is kept as it is.
    EXPECT_TRUE(unseeded.ReconcilePQHDChain(batch, error));
    EXPECT_EQ(unseeded.GetPQHDChain(), (PQHDChain{1, 1, other}));
    CHDChain hd;
    hd.seed_id = active;
    unseeded.LoadHDChain(hd);
    // Clearing the chain forces the reconciliation to create one, which needs the write that is
    // made to fail next.
    unseeded.LoadPQHDChain(PQHDChain{});
    storage.db().FailWrites("pqhdchain");
    EXPECT_FALSE(unseeded.ReconcilePQHDChain(batch, error));
    EXPECT_EQ(error, "Failed to write reconciled post-quantum HD chain");
    // The chain in memory is changed only once the write has succeeded, so memory does not run
    // ahead of the file.
    EXPECT_EQ(unseeded.GetPQHDChain(), PQHDChain{});
}

// Puts the index behind a key that is already held and lets a top-up run into it. The key must be
// stepped over: its record is not rewritten, and it is not given out.
TEST_F(PostQuantumKeys, HeldIdsAreSkippedNotStoredAgain)
{
    test::KeymanTestStorage storage(WalletDir());
    auto spk = SeededManager(storage);
    ASSERT_TRUE(spk->TopUp());
    const CKey seed = SeedOf(*spk);
    const uint256 last = ExpectedId(seed, OutputType::MLDSA, W - 1);
    spk.reset();

    // The chain record lost, and with it the metadata of the last ML-DSA key.
    storage.CloseDatabase();
    // The records are matched by their complete key bytes. HexStr prints an id in the byte order
    // it is stored in, whereas GetHex would print it reversed and match nothing.
    Sqlite3(storage.File(), "DELETE FROM main WHERE key = X'" + RecordKeyHex("pqhdchain") + "' OR key = X'" +
                                RecordKeyHex("pqkeymeta", HexStr(last)) + "'");
    storage.Reopen();
    const auto before = Dump(storage);

    LegacyScriptPubKeyMan reloaded(storage);
    ASSERT_TRUE(test::LoadManager(reloaded, storage.db()).reconciled);
    // With the chain record gone the index is rebuilt from the metadata left, at 0 and 1, and so
    // comes to 2, although key 2 itself is still stored.
    EXPECT_EQ(reloaded.GetPQHDChain().mldsa_index, W - 1);
    // The top-up meets the held key at W - 1: the index moves past it, in the same
    // derivation, to the next new key at W.
    ASSERT_TRUE(reloaded.TopUp());
    EXPECT_EQ(reloaded.GetPQHDChain().mldsa_index, W + 1);
    EXPECT_TRUE(reloaded.HavePQKey(last));
    const auto after = Dump(storage);
    const auto pqkey_of = [&](const std::vector<std::string>& dump) {
        for (const auto& line : dump) {
            // A prefix test; the space after the key makes sure the whole key matched and not just
            // the beginning of a longer one.
            if (line.rfind(RecordKeyHex("pqkey", HexStr(last)) + " ", 0) == 0) return line;
        }
        return std::string();
    };
    // Without this check two empty results would compare equal below and hide a lost record.
    EXPECT_FALSE(pqkey_of(before).empty());
    EXPECT_EQ(pqkey_of(after), pqkey_of(before));
    // Five metadata records were left and the new key at index 3 adds one, making 6. The skipped
    // key gets none, while the key records grow from 6 to 7.
    EXPECT_EQ(CountRecords(storage, "pqkeymeta"), int{2 * W});
    EXPECT_EQ(CountRecords(storage, "pqkey"), int{2 * W + 1});

    // Hand-out never gives the held key again: 0 .. W-2, then W.
    for (uint32_t i = 0; i + 1 < W; ++i) EXPECT_EQ(PathOf(reloaded, NewAddress(reloaded, OutputType::MLDSA)), "pq/mldsa/" + std::to_string(i));
    // The sequence is 0, 1, 3: the held key at index 2 is left out without stopping the hand-out.
    EXPECT_EQ(ProgramOf(NewAddress(reloaded, OutputType::MLDSA)), ExpectedId(seed, OutputType::MLDSA, W));
}

// Makes each write of a derivation fail in turn, then the commit. After every fault the file, the
// held keys, the metadata and the chain must be as before, so that the retry starts from index 0
// again.
TEST_F(PostQuantumKeys, AFailedDerivationLeavesNothingAndARetryDerivesTheSameKey)
{
    struct Fault {
        const char* record; //!< "" : the commit
        std::string error;
    };
    const Fault faults[] = {
        {"pqkey", "Error: Failed to store post-quantum key"},
        {"pqkeymeta", "Error: Failed to commit post-quantum key data"},
        {"pqhdchain", "Error: Failed to commit post-quantum key data"},
        {"", "Error: Failed to commit post-quantum key data"},
    };
    int n = 0;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(*fault.record ? fault.record : "commit");
        test::KeymanTestStorage storage(WalletDir() / std::to_string(n++));
        auto spk = SeededManager(storage);
        const uint256 expected = ExpectedId(SeedOf(*spk), OutputType::MLDSA, 0);
        // Taken after seeding, so it includes the seed's records and any difference later comes
        // from the failed derivation.
        const auto records_before = Dump(storage);
        if (*fault.record) {
            storage.db().FailWrites(fault.record);
        } else {
            // Here all the writes go through and only the commit fails, so the records have to
            // disappear by rollback.
            storage.db().fail_commit = true;
        }
        CTxDestination dest;
        std::string error;
        EXPECT_FALSE(spk->GetNewDestination(OutputType::MLDSA, dest, error));
        EXPECT_EQ(error, fault.error);
        EXPECT_FALSE(spk->HavePQKey(expected));
        // The chain still carries the seed's id with both indexes at 0. Had it advanced in memory,
        // the retry would skip index 0 and leave a gap.
        EXPECT_EQ(spk->GetPQHDChain(), (PQHDChain{0, 0, spk->GetHDChain().seed_id}));
        EXPECT_EQ(spk->GetMetadata(WitnessV2MLDSA(expected)), nullptr);
        storage.db().FailWrites("");
        storage.db().fail_commit = false;
        EXPECT_EQ(Dump(storage), records_before);

        // The same id as was expected before the fault, which shows that the failed attempt used
        // up no index.
        EXPECT_EQ(ProgramOf(NewAddress(*spk, OutputType::MLDSA)), expected);
        EXPECT_EQ(spk->GetPQHDChain().mldsa_index, W + 1);
    }
}

// This manager serves the two post-quantum types without a key pool and makes its own seed on the
// first request. The later part checks the wallets in which that seed cannot be made.
TEST_F(PostQuantumKeys, DescriptorManager)
{
    EXPECT_EQ(DescriptorPQScriptPubKeyMan::FixedID().GetHex(),
              "5051522d5a454c4e4f2d44455343524950544f522d50512d4d414e4147455201");
    // GetHex prints a uint256 from its last byte to its first, while HexStr keeps the stored
    // order. The text above ends in 5201, so the bytes themselves begin with 01 52.
    EXPECT_EQ(HexStr(DescriptorPQScriptPubKeyMan::FixedID()).substr(0, 4), "0152");

    test::KeymanTestStorage storage(WalletDir());
    DescriptorPQScriptPubKeyMan spk(storage);
    EXPECT_EQ(spk.GetID(), DescriptorPQScriptPubKeyMan::FixedID());
    EXPECT_FALSE(spk.CanGetAddresses(true));
    // True even though no seed exists yet, because the first request below can create one.
    EXPECT_TRUE(spk.CanGetAddresses(false));
    CTxDestination dest;
    std::string error;
    EXPECT_FALSE(spk.GetNewDestination(OutputType::BECH32, dest, error));
    EXPECT_EQ(error, "Error: Descriptor PQ manager only supports ML-DSA and SLH-DSA");

    // The first address makes the seed and its chain, then index 0.
    ASSERT_TRUE(spk.GetNewDestination(OutputType::MLDSA, dest, error)) << error;
    EXPECT_TRUE(spk.IsHDEnabled());
    EXPECT_EQ(spk.GetPQHDChain().seed_id, spk.GetHDChain().seed_id);
    EXPECT_EQ(PathOf(spk, dest), "pq/mldsa/0");
    EXPECT_EQ(spk.GetKeyPoolSize(), 0u);
    // Its top-up fills the window and makes no pool keys.
    ASSERT_TRUE(spk.TopUp());
    EXPECT_EQ(spk.GetPQHDChain().slhdsa_index, W);
    EXPECT_EQ(spk.GetKeyPoolSize(), 0u);
    const CKeyID seed = spk.GetHDChain().seed_id;
    EXPECT_TRUE(spk.SetupGeneration(false));
    // Setting up again without forcing keeps the existing seed; a new one would send later
    // addresses down a different chain.
    EXPECT_EQ(spk.GetHDChain().seed_id, seed);

    // Without a seed: a locked wallet refuses, a wallet without private keys cannot make one.
    test::KeymanTestStorage locked(WalletDir() / "locked");
    locked.Encrypt();
    locked.Lock();
    DescriptorPQScriptPubKeyMan locked_spk(locked);
    // Without a seed and without the means to store one there is nothing to hand out, unlike the
    // unlocked wallet above, which answered true in the same seedless state.
    EXPECT_FALSE(locked_spk.CanGetAddresses(false));
    EXPECT_FALSE(locked_spk.GetNewDestination(OutputType::SLHDSA, dest, error));
    EXPECT_EQ(error, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    test::KeymanTestStorage watch(WalletDir() / "watch");
    watch.flags |= WALLET_FLAG_DISABLE_PRIVATE_KEYS;
    DescriptorPQScriptPubKeyMan watch_spk(watch);
    // Even a forced setup fails here, since a seed is itself a private key.
    EXPECT_FALSE(watch_spk.SetupGeneration(true));
    EXPECT_FALSE(watch_spk.CanGetAddresses(false));
    EXPECT_FALSE(watch_spk.GetNewDestination(OutputType::SLHDSA, dest, error));
    EXPECT_EQ(error, "Error: Unable to initialize post-quantum wallet seed");
}

} // namespace

namespace {

// Every "pqkey" of the file has its "pqkeymeta", and the chain of the seed is
// above every index its metadata records. Prints the key count, or the fault.
const char* const WHOLE_KEYS = R"(import sys
lines = sys.stdin.read().split()
sys.path.insert(0, lines[0])
import wallet_records
records = wallet_records.read_records(lines[1])
keys = {f for t, f, v in records if t in ("pqkey", "cpqkey")}
meta = {f: v for t, f, v in records if t == "pqkeymeta"}
chains = [v for t, f, v in records if t == "pqhdchain"]
faults = [k for k in keys if k not in meta]
highest = {}
for m in meta.values():
    kind, index = m["hdkeypath"].split("/")[1:]
    if chains and m["seed_id"] == chains[0]["seed_id"]:
        highest[kind] = max(highest.get(kind, -1), int(index))
for kind, index in highest.items():
    if chains[0][kind + "_index"] <= index:
        faults.append("chain at %d below %s %d" % (chains[0][kind + "_index"], kind, index))
print(len(keys), faults)
)";

// A child process derives keys until it is killed at an arbitrary moment, and an outside reader
// then checks the file. The rounds share one wallet, so every round also builds on what the
// previous kill left behind.
TEST_F(PostQuantumKeys, KilledDerivationLeavesWholeKeys)
{
    {
        // The block closes the database before the first fork, because an SQLite connection must
        // not be carried into a child process.
        test::KeymanTestStorage storage(WalletDir());
        SeededManager(storage);
    }
    // A fixed seed repeats the same delays in each run, although the exact point of the kill still
    // depends on the machine.
    std::mt19937 rng(64);
    size_t keys = 0;
    for (int round = 0; round < 20; ++round) {
        // The child reports each address it got; every round kills a child that
        // has got one of each type and goes on deriving, however slow the machine.
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit on every path it takes itself, so it does not return into
        // the test framework or run exit handlers and destructors on its copy of the parent's
        // state.
        if (child == 0) {
            ::close(progress[0]);
            try {
                test::KeymanTestStorage storage(WalletDir());
                LegacyScriptPubKeyMan spk(storage);
                test::LoadManager(spk, storage.db());
                // Even rounds ask for ML-DSA and odd ones for SLH-DSA, which is why two reported
                // bytes mean one address of each type.
                for (uint32_t i = 0;; ++i) {
                    CTxDestination dest;
                    std::string error;
                    // Each way out has its own code, which the parent prints if the child ends
                    // before the kill.
                    if (!spk.GetNewDestination(i % 2 ? OutputType::SLHDSA : OutputType::MLDSA, dest, error)) ::_exit(2);
                    // As the wallet does: the address book keeps the hand-out position.
                    if (!WalletBatch(storage.db()).WriteName(EncodeDestination(dest), "")) ::_exit(3);
                    if (::write(progress[1], "a", 1) != 1) ::_exit(4);
                }
            } catch (...) {
                ::_exit(1);
            }
        }
        ::close(progress[1]);
        char bytes[2];
        // A read may return a single byte, so it is repeated until both have arrived. The parent
        // has closed its own writing end, so if the child dies the read returns 0 instead of
        // blocking forever.
        for (size_t got = 0; got < sizeof(bytes);) {
            const ssize_t n = ::read(progress[0], bytes + got, sizeof(bytes) - got);
            ASSERT_GT(n, 0) << "the deriving child ended";
            got += n;
        }
        // A delay of 0 to 59 milliseconds spreads the kills over different points of a derivation.
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
        ::kill(child, SIGKILL);
        ::close(progress[0]);
        int status = 0;
        // Waiting also makes sure the child is gone, and its hold on the database with it, before
        // the file is opened again.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the deriving child stopped by itself: " << WEXITSTATUS(status);

        SCOPED_TRACE("round " + std::to_string(round));
        // Reopened as the wallet would, which rolls back a transaction the kill cut.
        { test::KeymanTestStorage reopened(WalletDir()); }
        const auto lines = test::RunPython(WHOLE_KEYS, {(test::SourceDir() / "test/functional/test_framework").string(),
                                                        WalletFile().string()});
        ASSERT_EQ(lines.size(), 1u);
        const std::string count = lines[0].substr(0, lines[0].find(' '));
        // The script prints the key count and then the list of faults, so a whole file reads like
        // "8 []". Comparing the entire line shows any fault in the failure message.
        EXPECT_EQ(lines[0], count + " []");
        keys = std::stoul(count);
    }
    // The first child alone filled both windows and moved each on by one.
    EXPECT_GE(keys, 2 * (W + 1));
}

} // namespace

namespace {

// The plain loader checks the type, both lengths and the id against the public key, but not the
// secret's content: the filler secrets here load as long as their size is right.
TEST_F(PostQuantumKeys, LoadersRefuseMalformedKeys)
{
    test::KeymanTestStorage storage(WalletDir());
    LegacyScriptPubKeyMan spk(storage);
    // Each row with its own public key, so that no row finds another's key.
    const auto pub = [](size_t size, unsigned char fill) { return std::vector<unsigned char>(size, fill); };
    struct Case {
        const char* what;
        // Kept as a raw byte, as a record holds it, so that the table can also carry a value that
        // is neither of the two accepted types.
        uint8_t type;
        std::vector<unsigned char> pubkey;
        size_t secret_size;
        bool right_id;
        bool loads;
    };
    const Case cases[] = {
        {"ML-DSA", 4, pub(1952, 1), 4032, true, true},
        {"SLH-DSA", 5, pub(32, 2), 64, true, true},
        {"1951-byte ML-DSA public key", 4, pub(1951, 3), 4032, true, false},
        {"63-byte SLH-DSA secret key", 5, pub(32, 4), 63, true, false},
        {"type byte 3", 3, pub(32, 5), 64, true, false},
        {"id not the public key's SHA-256", 5, pub(32, 6), 64, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint256 id = c.right_id ? PQKeyId(c.pubkey) : uint256::ONE;
        const auto type = static_cast<OutputType>(c.type);
        EXPECT_EQ(spk.LoadPQKey(id, type, c.pubkey, SecureBytes(c.secret_size, 7)), c.loads);
        // A refused key must leave no trace, or the manager would claim to own an id it cannot
        // sign for.
        EXPECT_EQ(spk.HavePQKey(id), c.loads);
    }
    // An encrypted secret is checked only for being there; its length is the
    // decryption's to check.
    const std::vector<unsigned char> other_pub(32, 7);
    EXPECT_FALSE(spk.LoadCryptedPQKey(PQKeyId(other_pub), OutputType::SLHDSA, other_pub, {}));
    // The same id that was just refused loads now, so the refusal left nothing behind. Five bytes
    // cannot be AES-CBC output, which comes in blocks of 16, yet they pass at this stage.
    EXPECT_TRUE(spk.LoadCryptedPQKey(PQKeyId(other_pub), OutputType::SLHDSA, other_pub, std::vector<unsigned char>(5, 1)));
    EXPECT_TRUE(spk.HavePQKey(PQKeyId(other_pub)));
}

// The other half of the loader's rule: a wrong length inside an encrypted secret comes to light
// only when the secret is fetched.
TEST_F(PostQuantumKeys, DecryptedSecretsMustHaveTheirTypesLength)
{
    test::KeymanTestStorage storage(WalletDir());
    storage.Encrypt();
    LegacyScriptPubKeyMan spk(storage);
    const std::vector<unsigned char> pub(32, 4);
    const uint256 id = PQKeyId(pub);
    // Both sizes are loaded under one id, so the second load has to replace the first for the
    // fetch to succeed. With block padding 63 bytes encrypt to 64 and 64 bytes to 80, so the
    // ciphertext length is no direct measure of the secret's.
    for (const size_t size : {63u, 64u}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> crypted;
        // The id goes into the encryption, so the record has to be loaded under that same id to be
        // decrypted correctly.
        ASSERT_TRUE(EncryptSecret(storage.MasterKey(), SecureBytes(size, 9), id, crypted));
        ASSERT_TRUE(spk.LoadCryptedPQKey(id, OutputType::SLHDSA, pub, crypted));
        OutputType type;
        std::vector<unsigned char> got_pub;
        SecureBytes secret;
        EXPECT_EQ(spk.GetPQKey(id, type, got_pub, secret), size == 64);
    }
}

} // namespace
