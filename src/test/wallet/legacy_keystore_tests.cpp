// The legacy key store over a real wallet file: lookups in the three encryption
// states, watch-only scripts, encryption and the decryption check, redeem
// scripts, first-key times, origins and the read-only solving view.

#include <hash.h>
#include <key_io.h>
#include <test/wallet/keyman_test_storage.h>
#include <wallet/crypter.h>
#include <wallet/scriptpubkeyman/legacy.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace wallet;

namespace {

// Drives a LegacyScriptPubKeyMan over wallet files in the test's directory and compares what its
// lookups return with the records counted in storage. Two helpers prepare the input, one a fresh
// random key and the other a key's ciphertext in the form the manager can decrypt. The fixture
// gives a test one storage and one manager, and tests that need another starting state build a
// further pair in a subdirectory. Encryption takes two steps in order, storage first and then
// manager, and some tests stop after the first step to see how lookups behave. Load calls set up
// the state a wallet loader would leave, while Add calls are also checked through the records they
// write.
CKey NewKey(bool compressed = true)
{
    CKey key;
    key.MakeNewKey(compressed);
    return key;
}

// Encrypts the secret with the hash of its serialized public key as the IV. The manager has to
// derive the same IV from the public key it is loaded with, so pairing this ciphertext with
// another key's public key would make decryption fail. A failed encryption is reported but does
// not stop the test.
std::vector<unsigned char> Crypt(const SecureBytes& master, const CKey& key)
{
    const CPubKey pubkey = key.GetPubKey();
    std::vector<unsigned char> out;
    EXPECT_TRUE(EncryptSecret(master, SecureBytes(key.begin(), key.end()),
                              Hash(Span<const unsigned char>(pubkey.data(), pubkey.size())), out));
    return out;
}

class LegacyKeyStore : public test::KeymanTest
{
protected:
    // Declared before m_spk, which is constructed from it and so must be destroyed first; swapping
    // the two members would hand the manager an unconstructed storage.
    test::KeymanTestStorage m_storage{WalletDir()};
    std::unique_ptr<LegacyScriptPubKeyMan> m_spk = std::make_unique<LegacyScriptPubKeyMan>(m_storage);
};

// UNLOCKED means encrypted with the master key still available, which is how storage stands after
// Encrypt() until Lock() is called.
enum class State { PLAIN, LOCKED, UNLOCKED };
// The text also names the state's storage directory, so two states must not share a string.
const char* Name(State s) { return s == State::PLAIN ? "plain" : s == State::LOCKED ? "encrypted locked" : "encrypted unlocked"; }

// Runs the same lookups in each state. Finding a key, its public key or its ID needs no secret, so
// these succeed even when locked; returning the private key or adding a new one needs the master
// key in an encrypted wallet.
TEST_F(LegacyKeyStore, LookupsFollowTheWalletsEncryptionState)
{
    for (const State state : {State::PLAIN, State::LOCKED, State::UNLOCKED}) {
        SCOPED_TRACE(Name(state));
        // A separate file for each state keeps the record counts at the end of the loop free of
        // records from an earlier pass.
        test::KeymanTestStorage storage(WalletDir() / Name(state));
        LegacyScriptPubKeyMan spk(storage);
        const CKey key = NewKey();
        const CPubKey pub = key.GetPubKey();
        const CKey watched = NewKey();
        {
            LOCK(spk.cs_KeyStore);
            ASSERT_TRUE(spk.AddKeyPubKey(key, pub));
        }
        ASSERT_TRUE(spk.AddWatchOnly(GetScriptForRawPubKey(watched.GetPubKey())));
        if (state != State::PLAIN) {
            // Storage goes first because its master key is what the manager then encrypts with.
            // With no batch passed in, the manager still has to replace the records itself, as the
            // counts below confirm.
            storage.Encrypt();
            ASSERT_TRUE(spk.Encrypt(storage.MasterKey(), nullptr));
        }
        if (state == State::LOCKED) storage.Lock();

        const bool can_decrypt = state != State::LOCKED;
        CKey got;
        CPubKey got_pub;
        EXPECT_TRUE(spk.HaveKey(pub.GetID()));
        EXPECT_EQ(spk.GetKey(pub.GetID(), got), can_decrypt);
        if (can_decrypt) {
            EXPECT_TRUE(got == key);
        }
        EXPECT_TRUE(spk.GetPubKey(pub.GetID(), got_pub));
        EXPECT_EQ(got_pub, pub);
        // The watched key is absent here: this set lists keys whose private half is held.
        EXPECT_EQ(spk.GetKeys(), std::set<CKeyID>{pub.GetID()});
        EXPECT_TRUE(spk.HavePrivateKeys());
        // A watched pay-to-pubkey key is known by its public key only.
        EXPECT_TRUE(spk.GetPubKey(watched.GetPubKey().GetID(), got_pub));
        EXPECT_FALSE(spk.GetKey(watched.GetPubKey().GetID(), got));
        EXPECT_FALSE(spk.HaveKey(watched.GetPubKey().GetID()));

        // A new key: stored in memory and file, except in a locked wallet.
        const CKey added = NewKey();
        {
            LOCK(spk.cs_KeyStore);
            EXPECT_EQ(spk.AddKeyPubKey(added, added.GetPubKey()), can_decrypt);
        }
        EXPECT_EQ(spk.HaveKey(added.GetPubKey().GetID()), can_decrypt);

        // Plain: the first key and the added one give 2 "key" records. Unlocked: the first was
        // converted and the second written encrypted, giving 2 "ckey". Locked: the second was
        // refused, leaving 1 "ckey".
        const int keys = state == State::PLAIN ? 2 : 0;
        const int ckeys = state == State::PLAIN ? 0 : can_decrypt ? 2 : 1;
        EXPECT_EQ(CountRecords(storage, "key"), keys);
        EXPECT_EQ(CountRecords(storage, "ckey"), ckeys);
    }
}

TEST_F(LegacyKeyStore, PlainKeysAreNotFoundOnceTheWalletIsEncrypted)
{
    const CKey key = NewKey();
    {
        LOCK(m_spk->cs_KeyStore);
        ASSERT_TRUE(m_spk->AddKeyPubKey(key, key.GetPubKey()));
    }
    m_storage.Encrypt(); // the wallet is encrypted, this manager was not told
    CKey got;
    CPubKey pub;
    // Lookups go by the storage's encryption state, not by which kind of key the manager holds, so
    // a key added a moment ago disappears from all four. This is why encrypting the storage must
    // be followed by the manager's own Encrypt.
    EXPECT_FALSE(m_spk->HaveKey(key.GetPubKey().GetID()));
    EXPECT_FALSE(m_spk->GetKey(key.GetPubKey().GetID(), got));
    EXPECT_FALSE(m_spk->GetPubKey(key.GetPubKey().GetID(), pub));
    EXPECT_TRUE(m_spk->GetKeys().empty());
}

TEST_F(LegacyKeyStore, AddingAKeyEndsItsWatchOnlyScripts)
{
    const CKey key = NewKey();
    const CPubKey pub = key.GetPubKey();
    const CScript p2pkh = GetScriptForDestination(PKHash(pub));
    const CScript p2pk = GetScriptForRawPubKey(pub);
    const CScript other = GetScriptForDestination(PKHash(NewKey().GetPubKey()));

    std::vector<bool> signals;
    // The flag tells a listener whether any watched script is left, not which script changed.
    m_spk->NotifyWatchonlyChanged.connect([&](bool have) { signals.push_back(have); });
    ASSERT_TRUE(m_spk->AddWatchOnly(p2pkh, 1700000000));
    ASSERT_TRUE(m_spk->AddWatchOnly(p2pk));
    EXPECT_EQ(signals, (std::vector<bool>{true, true}));
    EXPECT_EQ(CountRecords(m_storage, "watchs"), 2);
    EXPECT_EQ(m_spk->GetTimeFirstKey(), 1); // the second script has no time

    signals.clear();
    {
        LOCK(m_spk->cs_KeyStore);
        ASSERT_TRUE(m_spk->AddKeyPubKey(key, pub));
    }
    EXPECT_FALSE(m_spk->HaveWatchOnly(p2pkh));
    EXPECT_FALSE(m_spk->HaveWatchOnly(p2pk));
    EXPECT_FALSE(m_spk->HaveWatchOnly());
    // Two scripts were dropped but a single false arrives, when nothing watched remains.
    EXPECT_EQ(signals, std::vector<bool>{false});
    EXPECT_EQ(CountRecords(m_storage, "watchs"), 0);
    EXPECT_EQ(CountRecords(m_storage, "watchmeta"), 0);

    // A key whose scripts were never watched raises nothing; an unwatched script's
    // removal still erases (nothing) and reports the erase.
    signals.clear();
    ASSERT_TRUE(m_spk->AddWatchOnly(other));
    // Adding the other script raised a signal of its own, which must not be counted against the
    // key added next.
    signals.clear();
    {
        const CKey unwatched = NewKey();
        LOCK(m_spk->cs_KeyStore);
        ASSERT_TRUE(m_spk->AddKeyPubKey(unwatched, unwatched.GetPubKey()));
    }
    EXPECT_TRUE(signals.empty());
    EXPECT_TRUE(m_spk->RemoveWatchOnly(p2pkh));
    EXPECT_TRUE(m_spk->HaveWatchOnly(other));
}

TEST_F(LegacyKeyStore, WatchedPayToPubkeyTeachesItsKey)
{
    const CPubKey watched = NewKey().GetPubKey();
    const CScript p2pk = GetScriptForRawPubKey(watched);
    CPubKey out;
    ASSERT_TRUE(ExtractPubKey(p2pk, out));
    EXPECT_EQ(out, watched);
    // A pay-to-pubkey-hash script holds just the hash, so there is no public key to extract.
    EXPECT_FALSE(ExtractPubKey(GetScriptForDestination(PKHash(watched)), out));

    ASSERT_TRUE(m_spk->LoadWatchOnly(p2pk));
    EXPECT_TRUE(m_spk->GetWatchPubKey(watched.GetID(), out));
    // Its witness script was learned too.
    EXPECT_TRUE(m_spk->HaveCScript(CScriptID(GetScriptForDestination(WitnessV0KeyHash(watched.GetID())))));
    EXPECT_TRUE(m_spk->RemoveWatchOnly(p2pk));
    // The learned public key goes with the script that taught it.
    EXPECT_FALSE(m_spk->GetWatchPubKey(watched.GetID(), out));
}

// Converts compressed, uncompressed and post-quantum keys in one call. The trivial call on the
// empty manager must not mark it as encrypted, or the real call further down would be refused as a
// repeat.
TEST_F(LegacyKeyStore, EncryptMovesEveryKeyToItsEncryptedRecord)
{
    // An empty manager encrypts trivially.
    EXPECT_TRUE(m_spk->Encrypt(SecureBytes(32, 7), nullptr));

    std::vector<CKey> keys;
    for (int i = 0; i < 3; ++i) {
        // The middle key is uncompressed. Key comparison includes the compression flag, so the
        // flag has to survive encryption and decryption too.
        keys.push_back(NewKey(i != 1));
        LOCK(m_spk->cs_KeyStore);
        ASSERT_TRUE(m_spk->AddKeyPubKey(keys.back(), keys.back().GetPubKey()));
    }
    const std::vector<unsigned char> pq_pub(32, 0x11);
    ASSERT_TRUE(m_spk->LoadPQKey(PQKeyId(pq_pub), OutputType::SLHDSA, pq_pub, SecureBytes(64, 0x22)));

    m_storage.Encrypt();
    {
        // Inside the caller's transaction, through its batch.
        WalletBatch batch(m_storage.GetDatabase());
        ASSERT_TRUE(batch.TxnBegin());
        // Reset after the test's own TxnBegin, so that the zero below shows Encrypt opened no
        // transaction of its own and stayed within the caller's.
        m_storage.db().ResetCounts();
        ASSERT_TRUE(m_spk->Encrypt(m_storage.MasterKey(), &batch));
        EXPECT_EQ(m_storage.db().begins, 0);
        ASSERT_TRUE(batch.TxnCommit());
    }
    EXPECT_EQ(CountRecords(m_storage, "key"), 0);
    EXPECT_EQ(CountRecords(m_storage, "ckey"), 3);
    EXPECT_EQ(CountRecords(m_storage, "cpqkey"), 1);
    for (const CKey& key : keys) {
        CKey got;
        EXPECT_TRUE(m_spk->GetKey(key.GetPubKey().GetID(), got));
        EXPECT_TRUE(got == key);
    }
    EXPECT_TRUE(m_spk->HavePQKey(PQKeyId(pq_pub)));
    EXPECT_FALSE(m_spk->Encrypt(m_storage.MasterKey(), nullptr)); // already encrypted

    // A manager holding an encrypted post-quantum key refuses too and keeps its plain key.
    test::KeymanTestStorage storage(WalletDir() / "second");
    LegacyScriptPubKeyMan spk(storage);
    ASSERT_TRUE(spk.LoadCryptedPQKey(PQKeyId(pq_pub), OutputType::SLHDSA, pq_pub, std::vector<unsigned char>(80, 1)));
    const CKey plain = NewKey();
    ASSERT_TRUE(spk.LoadKey(plain, plain.GetPubKey()));
    EXPECT_FALSE(spk.Encrypt(SecureBytes(32, 3), nullptr));
    EXPECT_TRUE(spk.HaveKey(plain.GetPubKey().GetID()));
}

TEST_F(LegacyKeyStore, CheckDecryptionKeyPassesFailsAndThrows)
{
    // No encrypted keys: passes whatever accept_no_keys says.
    EXPECT_TRUE(m_spk->CheckDecryptionKey(SecureBytes(32, 1), false));
    EXPECT_TRUE(m_spk->CheckDecryptionKey(SecureBytes(32, 1), true));

    const SecureBytes master(32, 0x5a), wrong(32, 0x5b);
    m_storage.EncryptWith(master);
    const CKey a = NewKey(), b = NewKey();
    // The last argument says whether the record's checksum was good. With true for both keys, the
    // check may stop after the first one that decrypts.
    ASSERT_TRUE(m_spk->LoadCryptedKey(a.GetPubKey(), Crypt(master, a), true));
    ASSERT_TRUE(m_spk->LoadCryptedKey(b.GetPubKey(), Crypt(master, b), true));
    EXPECT_TRUE(m_spk->CheckDecryptionKey(master));
    EXPECT_FALSE(m_spk->CheckDecryptionKey(wrong));

    // One key under another master key: the first key to be tried decides when
    // only it is tried; when every key is tried the mix is corruption.
    test::KeymanTestStorage storage(WalletDir() / "mixed");
    storage.EncryptWith(master);
    LegacyScriptPubKeyMan spk(storage);
    CKey low = NewKey(), high = NewKey();
    // Encrypted keys are tried in order of key ID, and the keys are random, so they are sorted
    // here to fix which one comes first.
    if (high.GetPubKey().GetID() < low.GetPubKey().GetID()) std::swap(low, high);
    ASSERT_TRUE(spk.LoadCryptedKey(low.GetPubKey(), Crypt(master, low), true));
    // One key loaded with false forces the check to go through the keys instead of stopping at the
    // first success. With the right master key, low decrypts and then high fails, which is the mix
    // that throws.
    ASSERT_TRUE(spk.LoadCryptedKey(high.GetPubKey(), Crypt(wrong, high), false));
    // The inner handler checks the message and rethrows, so the outer macro still sees the
    // exception.
    EXPECT_THROW(
        try { spk.CheckDecryptionKey(master); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error unlocking wallet: some keys decrypt but not all. Your wallet file may be corrupt.");
            throw;
        },
        std::runtime_error);
    EXPECT_TRUE(m_log.Has("[test] The wallet is probably corrupted: Some keys decrypt but not all.\n"));
    // The wrong key would decrypt high, but low is tried first and fails. The check ends there
    // with an ordinary false, without reaching a mix.
    EXPECT_FALSE(spk.CheckDecryptionKey(wrong));
}

TEST_F(LegacyKeyStore, FirstUnlockAfterABadChecksumRewritesEveryKey)
{
    const SecureBytes master(32, 0x33);
    m_storage.EncryptWith(master);
    std::vector<CKey> keys{NewKey(), NewKey(), NewKey()};
    for (size_t i = 0; i < keys.size(); ++i) {
        // Only the middle key has a bad checksum, yet that is enough to have all three rewritten.
        ASSERT_TRUE(m_spk->LoadCryptedKey(keys[i].GetPubKey(), Crypt(master, keys[i]), i != 1));
    }
    m_storage.db().ResetCounts();
    ASSERT_TRUE(m_spk->CheckDecryptionKey(master));
    EXPECT_EQ(CountRecords(m_storage, "ckey"), 3);
    const int first = m_storage.db().writes;
    EXPECT_GE(first, 3 * 2); // metadata and key record of each
    m_storage.db().ResetCounts();
    ASSERT_TRUE(m_spk->CheckDecryptionKey(master));
    // The rewrite happens once: after a full successful pass a later unlock writes nothing.
    EXPECT_EQ(m_storage.db().writes, 0);
}

TEST_F(LegacyKeyStore, PlainKeysBesideEncryptedOnesAreRefusedNotFatal)
{
    // The loader reads "ckey" before "key" and both before "mkey".
    const SecureBytes master(32, 0x44);
    const CKey crypted = NewKey(), plain = NewKey();
    ASSERT_TRUE(m_spk->LoadCryptedKey(crypted.GetPubKey(), Crypt(master, crypted), true));
    ASSERT_TRUE(m_spk->LoadKey(plain, plain.GetPubKey()));
    // Any further encrypted key is refused while a plain one is held.
    const CKey later = NewKey();
    EXPECT_FALSE(m_spk->LoadCryptedKey(later.GetPubKey(), Crypt(master, later), true));
    EXPECT_FALSE(m_spk->AddCryptedKeyInner(later.GetPubKey(), Crypt(master, later)));

    m_storage.EncryptWith(master);
    // The master key is the right one for the encrypted key, but the plain key beside it makes the
    // check return false rather than throw.
    EXPECT_FALSE(m_spk->CheckDecryptionKey(master));
    EXPECT_TRUE(m_log.Has("[test] The wallet holds plain keys beside encrypted ones\n"));

    // The same with a plain post-quantum key.
    test::KeymanTestStorage storage(WalletDir() / "pq");
    LegacyScriptPubKeyMan spk(storage);
    const std::vector<unsigned char> pq_pub(32, 0x01);
    ASSERT_TRUE(spk.LoadPQKey(PQKeyId(pq_pub), OutputType::SLHDSA, pq_pub, SecureBytes(64, 0x02)));
    EXPECT_FALSE(spk.LoadCryptedKey(crypted.GetPubKey(), Crypt(master, crypted), true));
    storage.EncryptWith(master);
    // The encrypted key was refused above, so this manager holds none. Accepting "no keys" still
    // does not let the check pass over a held plain post-quantum key.
    EXPECT_FALSE(spk.CheckDecryptionKey(master, true));
}

TEST_F(LegacyKeyStore, RedeemScriptsAtTheElementLimit)
{
    // 521 one-byte opcodes; leaving off the last gives a script of exactly 520 bytes, the largest
    // allowed.
    const std::vector<unsigned char> bytes(521, OP_1);
    const CScript at_limit(bytes.begin(), bytes.end() - 1);
    const CScript over(bytes.begin(), bytes.end());
    EXPECT_TRUE(m_spk->LoadCScript(at_limit));
    EXPECT_TRUE(m_spk->HaveCScript(CScriptID(at_limit)));
    // Loading reports success for an oversized script so that a wallet containing one can still be
    // opened, but the script is not stored. Adding the same script below fails instead.
    EXPECT_TRUE(m_spk->LoadCScript(over));
    EXPECT_FALSE(m_spk->HaveCScript(CScriptID(over)));
    EXPECT_TRUE(m_log.Has("[test] LoadCScript: Warning: This wallet contains a redeemScript of size 521 which exceeds maximum size 520 thus can never be redeemed. Do not use address " +
                          EncodeDestination(ScriptHash(over)) + ".\n"));

    // Added with a record; the blank flag goes.
    m_storage.flags = WALLET_FLAG_BLANK_WALLET;
    const CScript small = CScript() << OP_1 << OP_1;
    EXPECT_TRUE(m_spk->AddCScript(small));
    EXPECT_FALSE(m_spk->AddCScript(over));
    EXPECT_EQ(m_storage.flags, 0u);
    // The one record is the small script's: loading at_limit wrote none and adding the oversized
    // one was refused.
    EXPECT_EQ(CountRecords(m_storage, "cscript"), 1);
}

// A new manager reports 0, meaning no time has been set, so 0 cannot be treated as the earliest
// time. An unknown time passed in as 0 is recorded as 1, below which no real time falls. In the
// second sequence 1700000000 drops to 1600000000, 1650000000 is ignored, and after 1 nothing
// raises it again.
TEST_F(LegacyKeyStore, FirstKeyTimeOnlyFallsAndUnknownWins)
{
    struct Step {
        int64_t time;
        int64_t expect;
    };
    const std::vector<std::vector<Step>> sequences{
        {{0, 1}, {1700000000, 1}},
        {{1700000000, 1700000000}, {1600000000, 1600000000}, {1650000000, 1600000000}, {1, 1}, {1500000000, 1}},
    };
    for (const auto& steps : sequences) {
        LegacyScriptPubKeyMan spk(m_storage);
        EXPECT_EQ(spk.GetTimeFirstKey(), 0);
        for (const Step& step : steps) {
            LOCK(spk.cs_KeyStore);
            spk.UpdateTimeFirstKey(step.time);
            EXPECT_EQ(spk.GetTimeFirstKey(), step.expect) << step.time;
        }
    }
    // Loaded metadata counts as well.
    LegacyScriptPubKeyMan spk(m_storage);
    // The key's metadata sets 1650000000 and the script's then lowers it to 1640000000, so both
    // kinds feed the same minimum.
    spk.LoadKeyMetadata(CKeyID(), CKeyMetadata(1650000000));
    spk.LoadScriptMetadata(CScriptID(), CKeyMetadata(1640000000));
    EXPECT_EQ(spk.GetTimeFirstKey(), 1640000000);
}

TEST_F(LegacyKeyStore, OriginsAndMetadataLookups)
{
    const CPubKey pub = NewKey().GetPubKey();
    KeyOriginInfo info;
    info.path = {1, 2};
    // Without stored metadata the call still succeeds and uses the first four bytes of the key ID
    // as the fingerprint. The path is not cleared, so a caller reusing the struct keeps its old
    // path.
    ASSERT_TRUE(m_spk->GetKeyOrigin(pub.GetID(), info));
    EXPECT_EQ(0, std::memcmp(info.fingerprint, pub.GetID().begin(), 4));
    EXPECT_EQ(info.path, (std::vector<uint32_t>{1, 2})); // left as passed

    KeyOriginInfo origin;
    origin.fingerprint[0] = 0xde;
    origin.fingerprint[3] = 0xef;
    // The top bit marks a hardened step: 0x80000000 is 0', 0x80000001 is 1' and 7 is plain, giving
    // m/0'/1'/7 in the metadata.
    origin.path = {0x80000000, 0x80000001, 7};
    {
        WalletBatch batch(m_storage.GetDatabase());
        ASSERT_TRUE(m_spk->AddKeyOriginWithDB(batch, pub, origin));
    }
    KeyOriginInfo got;
    ASSERT_TRUE(m_spk->GetKeyOrigin(pub.GetID(), got));
    EXPECT_EQ(got, origin);
    const auto meta = m_spk->GetMetadata(PKHash(pub));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->hdKeypath, "m/0'/1'/7");
    EXPECT_EQ(CountRecords(m_storage, "keymeta"), 1);

    // A post-quantum destination without its metadata falls through to the
    // script metadata of its output script.
    const uint256 program = PQKeyId(std::vector<unsigned char>(32, 9));
    const WitnessV2MLDSA pq_dest(program);
    EXPECT_FALSE(m_spk->GetMetadata(pq_dest));
    m_spk->LoadScriptMetadata(CScriptID(GetScriptForDestination(pq_dest)), CKeyMetadata(1234567890));
    const auto script_meta = m_spk->GetMetadata(pq_dest);
    ASSERT_TRUE(script_meta);
    EXPECT_EQ(script_meta->nCreateTime, 1234567890);
    CKeyMetadata pq_meta(1111111111);
    m_spk->LoadPQKeyMetadata(program, pq_meta);
    // Both entries exist now, and the key's own metadata wins over the 1234567890 stored for its
    // script.
    EXPECT_EQ(m_spk->GetMetadata(pq_dest)->nCreateTime, 1111111111);
}

TEST_F(LegacyKeyStore, SolvingProviderNeverGivesAPrivateKey)
{
    const CKey key = NewKey();
    const CPubKey pub = key.GetPubKey();
    {
        LOCK(m_spk->cs_KeyStore);
        ASSERT_TRUE(m_spk->AddKeyPubKey(key, pub));
    }
    const CPubKey watched = NewKey().GetPubKey();
    ASSERT_TRUE(m_spk->AddWatchOnly(GetScriptForRawPubKey(watched)));
    const auto provider = m_spk->GetSolvingProvider(CScript());
    ASSERT_TRUE(provider);
    CKey out_key;
    CPubKey out_pub;
    // The wallet is plain and the manager holds this key, so the refusal comes from the provider
    // itself and not from a lock.
    EXPECT_FALSE(provider->GetKey(pub.GetID(), out_key));
    EXPECT_FALSE(provider->HaveKey(pub.GetID()));
    EXPECT_TRUE(provider->GetPubKey(pub.GetID(), out_pub));
    EXPECT_TRUE(provider->GetPubKey(watched.GetID(), out_pub));
    // The test never adds this script; the manager learned it along with the key. Solving a
    // witness output nested in pay-to-script-hash depends on finding it by its script ID.
    const CScript wpkh = GetScriptForDestination(WitnessV0KeyHash(pub.GetID()));
    CScript got;
    EXPECT_TRUE(provider->HaveCScript(CScriptID(wpkh)));
    EXPECT_TRUE(provider->GetCScript(CScriptID(wpkh), got));
    KeyOriginInfo info;
    EXPECT_TRUE(provider->GetKeyOrigin(pub.GetID(), info));
}

} // namespace
