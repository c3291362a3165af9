// The legacy HD chain and key pool over a real wallet file: derivation checked
// against an independent model, top-up, reservation, gaps, inactive chains and
// the upgrades.

#include <key_io.h>
#include <shutdown.h>
#include <test/lib/python_oracle.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/keyman_test_storage.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/scriptpubkeyman/legacy.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>

using namespace wallet;

namespace {

// Runs the legacy key manager against a real wallet file and checks its memory, its records and
// its log lines together. Keys come from a fixed seed, so RunModel can derive the same ones in
// Python and the tests can name the key expected at a given chain and index. The LegacyKeyPool
// fixture holds one storage and one manager for each test. A typical test seeds the manager, tops
// up the pool, reserves, keeps or marks keys, and then compares pool indexes with record counts.
// Pool indexes start at 1 and are not reused, which is why many checks spell out exact index sets.
constexpr uint32_t H = 0x80000000;

// The wallet and the Python model both start from this key, so their results can be compared key
// by key.
const std::string SEED_HEX = "8c3f0b7a1e52d9c4a6f01b2d3e4c5a69788796a5b4c3d2e1f00f1e2d3c4b5a69";

CKey KeyOf(const std::string& hex)
{
    const std::vector<unsigned char> bytes = ParseHex(hex);
    CKey key;
    // The last argument asks for a compressed public key, the form the model prints; without it
    // the key ids would differ.
    key.Set(bytes.begin(), bytes.end(), true);
    return key;
}

CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

/** Hardened ZLP32 derivation from first principles: HMAC-SHA512 keyed with the
 *  master text, secp256k1 points from python3-ecdsa. Reads the seed, then lines
 *  "chain count"; prints "master PUB" and "chain k PRIV PUB" per key. */
const char* const DERIVATION_MODEL = R"(
import hashlib, hmac, sys
from ecdsa import SECP256k1
G, N = SECP256k1.generator, SECP256k1.order
def pub(k):
    P = k * G
    return bytes([2 + (P.y() & 1)]) + P.x().to_bytes(32, 'big')
def child(k, c, i):
    I = hmac.new(c, b'\0' + k.to_bytes(32, 'big') + i.to_bytes(4, 'big'), hashlib.sha512).digest()
    return (int.from_bytes(I[:32], 'big') + k) % N, I[32:]
lines = sys.stdin.read().split('\n')
I = hmac.new(b'Zelno master', bytes.fromhex(lines[0]), hashlib.sha512).digest()
k, c = int.from_bytes(I[:32], 'big'), I[32:]
print('master', pub(k).hex())
ak, ac = child(k, c, 0x80000000)
for line in lines[1:]:
    if not line.strip(): continue
    chain, count = map(int, line.split())
    ck, cc = child(ak, ac, 0x80000000 | chain)
    for i in range(count):
        kk, _ = child(ck, cc, 0x80000000 | i)
        print(chain, i, kk.to_bytes(32, 'big').hex(), pub(kk).hex())
)";

struct ModelKey {
    CKey key;
    CPubKey pub;
};

// What the model printed, ready for lookup: keys.at({1, 7}) is the internal key m/0'/1'/7'. Chain
// 0 is external and chain 1 internal.
struct Model {
    CPubKey master;
    std::map<std::pair<int, uint32_t>, ModelKey> keys; // (chain, k)
};

// Asks for the first keys of both chains, counted from 0. To look up index 7 the count must be at
// least 8, and a count of 0 leaves that chain out of the map.
Model RunModel(const std::string& seed_hex, int external, int internal)
{
    const auto lines = test::RunPython(DERIVATION_MODEL, {seed_hex, "0 " + ToString(external), "1 " + ToString(internal)});
    Model model;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string part; fields >> part;) parts.push_back(part);
        // A "master" line has two fields; the others have four: chain, index, private key and
        // public key.
        if (parts[0] == "master") {
            model.master = CPubKey(ParseHex(parts[1]));
        } else {
            model.keys[{std::stoi(parts[0]), (uint32_t)std::stoul(parts[1])}] = {KeyOf(parts[2]), CPubKey(ParseHex(parts[3]))};
        }
    }
    return model;
}

class LegacyKeyPool : public test::KeymanTest
{
protected:
    // Declared before m_spk, which works on this storage: members are built in order and destroyed
    // in reverse, so the storage outlives the manager.
    test::KeymanTestStorage m_storage{WalletDir()};
    std::unique_ptr<LegacyScriptPubKeyMan> m_spk = std::make_unique<LegacyScriptPubKeyMan>(m_storage);

    // Makes a known private key the HD seed instead of a random one. Calling it again with another
    // hex value turns the earlier seed's chain into an inactive one.
    CPubKey Seed(LegacyScriptPubKeyMan& spk, const std::string& hex = SEED_HEX)
    {
        const CPubKey seed = spk.DeriveNewSeed(KeyOf(hex));
        spk.SetHDSeed(seed);
        return seed;
    }
    // Takes the key from the file, not from memory, and so works only while the entry's record
    // exists. Tests that need a key after its entry is used up must fetch it beforehand.
    CPubKey PoolKey(int64_t index)
    {
        CKeyPool keypool;
        EXPECT_TRUE(WalletBatch(m_storage.GetDatabase()).ReadPool(index, keypool)) << index;
        return keypool.vchPubKey;
    }
    /** The records of the closed file as wallet_records.py decodes them. */
    std::vector<std::string> Decoded(const std::string& type)
    {
        // The decoder is a separate process, so the file is closed while it reads and opened again
        // before the test goes on.
        m_storage.CloseDatabase();
        std::vector<std::string> out;
        for (const std::string& line : test::RunRecordCodec("--decode '" + m_storage.File().string() + "'")) {
            if (line.rfind("[\"" + type + "\"", 0) == 0) out.push_back(line);
        }
        m_storage.Reopen();
        return out;
    }
};

TEST_F(LegacyKeyPool, DerivedKeysMatchTheIndependentModel)
{
    const test::ScopedArg keypool("-keypool", "");
    // Resetting the clock in a destructor also covers a failed ASSERT, which returns from the test
    // early.
    struct MockTime {
        MockTime() { SetMockTime(1700000000); }
        ~MockTime() { SetMockTime(0); }
    } const mock;
    const CPubKey seed = Seed(*m_spk);
    // The size counts per chain: 8 means eight external and eight internal keys, 16 in total.
    ASSERT_TRUE(m_spk->TopUp(8));
    EXPECT_EQ(m_spk->GetOldestKeyPoolTime(), 1700000000);
    EXPECT_EQ(m_spk->GetTimeFirstKey(), 1700000000);
    const Model model = RunModel(SEED_HEX, 8, 8);
    ASSERT_EQ(model.keys.size(), 16u);
    EXPECT_EQ(m_spk->GetKeyPoolSize(), 16u);
    EXPECT_EQ(m_spk->GetHDChain().nExternalChainCounter, 8u);
    EXPECT_EQ(m_spk->GetHDChain().nInternalChainCounter, 8u);

    for (const auto& [where, expect] : model.keys) {
        const auto& [chain, k] = where;
        SCOPED_TRACE(ToString(chain) + "/" + ToString(k));
        const CKeyID id = expect.pub.GetID();
        CKey key;
        ASSERT_TRUE(m_spk->GetKey(id, key));
        EXPECT_TRUE(key == expect.key);
        const CKeyMetadata& meta = m_spk->KeyMetadata().at(id);
        EXPECT_EQ(meta.hdKeypath, std::string(chain ? "m/0'/1'/" : "m/0'/0'/") + ToString(k) + "'");
        EXPECT_EQ(meta.hd_seed_id, seed.GetID());
        EXPECT_EQ(meta.nVersion, CKeyMetadata::VERSION_WITH_KEY_ORIGIN);
        KeyOriginInfo origin;
        ASSERT_TRUE(m_spk->GetKeyOrigin(id, origin));
        // The same path as numbers: m/0'/1'/3' is {H, H | 1, H | 3}, with the top bit marking each
        // step as hardened.
        EXPECT_EQ(origin.path, (std::vector<uint32_t>{H, H | (uint32_t)chain, H | k}));
        // The fingerprint is the first four bytes of the master key's id, not of the seed's or the
        // parent's.
        EXPECT_EQ(0, std::memcmp(origin.fingerprint, model.master.GetID().begin(), 4));
    }
    // External keys came first: pool index k+1 is m/0'/0'/k'.
    EXPECT_EQ(PoolKey(1), model.keys.at({0, 0}).pub);
    // The eight external keys took indexes 1 to 8, so the first internal key sits at 9.
    EXPECT_EQ(PoolKey(9), model.keys.at({1, 0}).pub);
    EXPECT_EQ(m_spk->KeyMetadata().at(seed.GetID()).hdKeypath, "s");
    EXPECT_TRUE(m_log.Has("[test] keypool added 16 keys (8 internal), size=16 (8 internal)\n"));

    // The file holds the same: the chain with its counters, every key and pool entry.
    EXPECT_EQ(Decoded("hdchain"), std::vector<std::string>{
                                      "[\"hdchain\", null, {\"external\": 8, \"internal\": 8, \"seed_id\": \"" +
                                      HexStr(Span<const unsigned char>(seed.GetID().begin(), 20)) + "\", \"version\": 2}]"});
    // Sixteen derived keys and the seed, which is stored as a key of its own but not pooled.
    EXPECT_EQ(CountRecords(m_storage, "key"), 17);
    EXPECT_EQ(CountRecords(m_storage, "pool"), 16);
}

TEST_F(LegacyKeyPool, HeldKeysAreSkippedAndTheirIndexesSpent)
{
    const Model model = RunModel(SEED_HEX, 8, 0);
    const CPubKey seed = Seed(*m_spk);
    CHDChain chain = m_spk->GetHDChain();
    chain.nExternalChainCounter = 5;
    // Moves the counter to 5 so that derivation starts at keys the wallet is about to hold
    // already.
    m_spk->LoadHDChain(chain);
    for (const uint32_t k : {5u, 6u}) {
        LOCK(m_spk->cs_KeyStore);
        ASSERT_TRUE(m_spk->AddKeyPubKey(model.keys.at({0, k}).key, model.keys.at({0, k}).pub));
    }
    CTxDestination dest;
    std::string error;
    // The pool is empty, so a key is made on the spot. Derivation tries 5 and 6, finds both held
    // and settles on 7, leaving the counter at 8, one past the key it used.
    ASSERT_TRUE(m_spk->GetNewDestination(OutputType::LEGACY, dest, error)) << error;
    const CPubKey seven = model.keys.at({0, 7}).pub;
    EXPECT_EQ(dest, CTxDestination(PKHash(seven)));
    EXPECT_EQ(m_spk->GetHDChain().nExternalChainCounter, 8u);
    const CKeyMetadata& meta = m_spk->KeyMetadata().at(seven.GetID());
    EXPECT_EQ(meta.hdKeypath, "m/0'/0'/7'");
    EXPECT_EQ(meta.key_origin.path, (std::vector<uint32_t>{H, H, H | 7}));
    EXPECT_EQ(meta.hd_seed_id, seed.GetID());
}

TEST_F(LegacyKeyPool, PoolSizeComesFromTheOptionAndAtLeastOne)
{
    Seed(*m_spk);
    // Zero and negative sizes are raised to one key per chain, so even then each chain has a key
    // to give.
    for (const char* value : {"0", "-3"}) {
        SCOPED_TRACE(value);
        const test::ScopedArg keypool("-keypool", value);
        ASSERT_TRUE(m_spk->NewKeyPool());
        EXPECT_EQ(m_spk->ExternalKeyPool().size(), 1u);
        EXPECT_EQ(m_spk->InternalKeyPool().size(), 1u);
    }
    const test::ScopedArg keypool("-keypool", "4");
    // Without an argument TopUp takes its size from -keypool. One key per chain is there already,
    // so three more on each side reach 4 + 4.
    ASSERT_TRUE(m_spk->TopUp());
    EXPECT_EQ(m_spk->GetKeyPoolSize(), 8u);
    EXPECT_TRUE(m_log.Has("[test] LegacyScriptPubKeyMan::NewKeyPool rewrote keypool\n"));
    // NewKeyPool erased the earlier entries' records.
    EXPECT_EQ(CountRecords(m_storage, "pool"), 8);
}

TEST_F(LegacyKeyPool, WalletWithoutHDSplitServesChangeFromTheExternalPool)
{
    // Must be set before seeding, because SetHDSeed picks the chain version from the wallet
    // version.
    m_storage.version = FEATURE_HD;
    Seed(*m_spk);
    EXPECT_EQ(m_spk->GetHDChain().nVersion, CHDChain::VERSION_HD_BASE);
    ASSERT_TRUE(m_spk->TopUp(3));
    EXPECT_EQ(m_spk->ExternalKeyPool().size(), 3u);
    EXPECT_TRUE(m_spk->InternalKeyPool().empty());

    CTxDestination dest;
    int64_t index = 0;
    CKeyPool keypool;
    std::string error;
    // Change is requested, but with no internal chain the lowest external entry, index 1, is
    // served and keeps its external mark.
    ASSERT_TRUE(m_spk->GetReservedDestination(OutputType::BECH32, true, dest, index, keypool, error)) << error;
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(keypool.fInternal);
    EXPECT_EQ(dest, CTxDestination(WitnessV0KeyHash(keypool.vchPubKey.GetID())));
}

TEST_F(LegacyKeyPool, UpgradesMakeAPreSplitPoolThatServesBothKinds)
{
    const test::ScopedArg keypool_size("-keypool", "3");
    m_storage.version = FEATURE_COMPRPUBKEY; // too old for HD: random keys
    ASSERT_TRUE(m_spk->CanGenerateKeys());
    ASSERT_TRUE(m_spk->TopUp());
    EXPECT_EQ(m_spk->ExternalKeyPool(), (std::set<int64_t>{1, 2, 3}));
    EXPECT_FALSE(m_spk->IsHDEnabled());
    EXPECT_TRUE(m_spk->KeyMetadata().at(PoolKey(1).GetID()).hdKeypath.empty());

    bilingual_str error;
    // The upgrade moves the three old entries into the pre-split set, sets a seed and fills both
    // chains: external keys get 4 to 6 and internal keys 7 to 9.
    ASSERT_TRUE(m_spk->Upgrade(FEATURE_COMPRPUBKEY, FEATURE_LATEST, error));
    EXPECT_TRUE(m_log.Has("[test] Upgrading wallet to HD\n"));
    EXPECT_TRUE(m_log.Has("[test] Upgrading wallet to use HD chain split\n"));
    EXPECT_TRUE(m_spk->IsHDEnabled());
    EXPECT_EQ(m_storage.version, FEATURE_PRE_SPLIT_KEYPOOL);
    EXPECT_EQ(m_spk->GetHDChain().nVersion, CHDChain::VERSION_HD_CHAIN_SPLIT);
    EXPECT_EQ(m_spk->PreSplitKeyPool(), (std::set<int64_t>{1, 2, 3}));
    EXPECT_EQ(m_spk->ExternalKeyPool(), (std::set<int64_t>{4, 5, 6}));
    EXPECT_EQ(m_spk->InternalKeyPool(), (std::set<int64_t>{7, 8, 9}));
    CKeyPool stored;
    ASSERT_TRUE(WalletBatch(m_storage.GetDatabase()).ReadPool(2, stored));
    // The mark is in the record too, so it does not depend on the manager's memory.
    EXPECT_TRUE(stored.m_pre_split);

    // Pre-split keys go first, to change and receiving requests alike (an external
    // entry handed out as change is not misclassified), and return there.
    CTxDestination dest;
    int64_t index = 0;
    CKeyPool keypool;
    std::string text;
    ASSERT_TRUE(m_spk->GetReservedDestination(OutputType::LEGACY, true, dest, index, keypool, text)) << text;
    EXPECT_EQ(index, 1);
    ASSERT_TRUE(m_spk->GetReservedDestination(OutputType::LEGACY, false, dest, index, keypool, text)) << text;
    EXPECT_EQ(index, 2);
    m_spk->ReturnDestination(2, false, dest);
    EXPECT_EQ(m_spk->PreSplitKeyPool(), (std::set<int64_t>{2, 3}));
    // Pre-split keys count as external here: two of them left plus the three at 4 to 6.
    EXPECT_EQ(m_spk->KeypoolCountExternalKeys(), 5u);
}

TEST_F(LegacyKeyPool, ReserveKeepAndReturn)
{
    Seed(*m_spk);
    ASSERT_TRUE(m_spk->TopUp(2));
    int notified = 0;
    m_spk->NotifyCanGetAddressesChanged.connect([&] { ++notified; });
    using Pools = std::pair<std::set<int64_t>, std::set<int64_t>>;
    const auto pools = [&] { return Pools{m_spk->ExternalKeyPool(), m_spk->InternalKeyPool()}; };

    CTxDestination dest;
    int64_t index = 0;
    CKeyPool keypool;
    std::string error;
    // One step of the sequence: an action, the external and internal indexes expected after it,
    // and the pool records left in the file.
    struct Step {
        const char* what;
        std::function<void()> run;
        Pools after;
        int records;
    };
    // Read now, because the last request of this test uses up entry 1.
    const CKeyID first_external = PoolKey(1).GetID();
    // The steps run in order on shared state, so moving one changes what the later ones expect.
    // Reserving takes an index out of memory but leaves its record, so the count stays 4; keeping
    // erases the record, and 3 remain. An index that is not reserved, whether already kept (3) or
    // still in the pool (2), throws and changes nothing.
    const std::vector<Step> steps{
        {"reserve external", [&] { ASSERT_TRUE(m_spk->GetReservedDestination(OutputType::LEGACY, false, dest, index, keypool, error)); EXPECT_EQ(index, 1); }, {{2}, {3, 4}}, 4},
        {"reserve internal", [&] { ASSERT_TRUE(m_spk->GetReservedDestination(OutputType::BECH32, true, dest, index, keypool, error)); EXPECT_EQ(index, 3); EXPECT_TRUE(keypool.fInternal); }, {{2}, {4}}, 4},
        {"return external", [&] { m_spk->ReturnDestination(1, false, dest); }, {{1, 2}, {4}}, 4},
        {"keep internal", [&] { m_spk->KeepDestination(3, OutputType::BECH32); }, {{1, 2}, {4}}, 3},
        {"keep unreserved", [&] { EXPECT_THROW(m_spk->KeepDestination(3, OutputType::LEGACY), std::out_of_range); }, {{1, 2}, {4}}, 3},
        {"return unreserved", [&] { EXPECT_THROW(m_spk->ReturnDestination(2, false, dest), std::out_of_range); }, {{1, 2}, {4}}, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(pools(), step.after);
        EXPECT_EQ(CountRecords(m_storage, "pool"), step.records);
    }
    // Keeping a key does not notify, and neither do the two calls that throw.
    EXPECT_EQ(notified, 3); // two reservations and a return
    for (const char* line : {"keypool reserve 1\n", "keypool reserve 3\n", "keypool return 1\n", "keypool keep 3\n"}) {
        EXPECT_TRUE(m_log.Has(std::string("[test] ") + line)) << line;
    }
    // A returned key is served again, and keeping it for bech32 learns its witness script.
    ASSERT_TRUE(m_spk->GetNewDestination(OutputType::BECH32, dest, error));
    EXPECT_EQ(dest, CTxDestination(WitnessV0KeyHash(first_external)));
}

TEST_F(LegacyKeyPool, EachAddressWritesItsWitnessScriptOnce)
{
    Seed(*m_spk);
    // Two external and two internal keys. The receiving requests below use up the external pair
    // and leave the internal one alone.
    ASSERT_TRUE(m_spk->TopUp(2));
    const CPubKey first = PoolKey(1);
    const std::string log_before = m_log.Text();
    // Two keys from the pool, then two made on the spot with the pool dry.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        CTxDestination dest;
        std::string error;
        ASSERT_TRUE(m_spk->GetNewDestination(i % 2 ? OutputType::BECH32 : OutputType::P2SH_SEGWIT, dest, error)) << error;
        // Being spendable through a segwit script needs the witness script, so this also shows
        // that it was learned in memory.
        EXPECT_EQ(m_spk->IsMine(GetScriptForDestination(dest)), ISMINE_SPENDABLE);
        EXPECT_EQ(CountRecords(m_storage, "cscript"), i + 1);
    }
    EXPECT_TRUE(m_spk->ExternalKeyPool().empty());
    // A script stored already is not stored again, and that is no failure.
    m_spk->LearnAllRelatedScripts(first);
    // Four addresses, four scripts: learning the first key's script again adds no record.
    EXPECT_EQ(CountRecords(m_storage, "cscript"), 4);
    const std::string added = m_log.Text().substr(log_before.size());
    // The count alone would miss a second insert that SQLite refused, so the log is searched as
    // well.
    EXPECT_EQ(added.find("SQLite Error"), std::string::npos) << added;
    EXPECT_EQ(added.find("Unable to execute"), std::string::npos) << added;
}

TEST_F(LegacyKeyPool, RefusedRequests)
{
    CTxDestination dest;
    int64_t index = 0;
    CKeyPool keypool;
    std::string error;
    // Post-quantum types cannot be reserved from this pool, but the longer list in the
    // GetNewDestination message below names them as types that call accepts.
    ASSERT_FALSE(m_spk->GetReservedDestination(OutputType::SLHDSA, false, dest, index, keypool, error));
    EXPECT_EQ(error, "Error: Post-quantum addresses are not available from the legacy keypool");
    ASSERT_FALSE(m_spk->GetReservedDestination(OutputType::BECH32M, false, dest, index, keypool, error));
    EXPECT_EQ(error, "Error: Legacy wallets only support the \"legacy\", \"p2sh-segwit\", and \"bech32\" address types");
    ASSERT_FALSE(m_spk->GetNewDestination(OutputType::BECH32M, dest, error));
    EXPECT_EQ(error, "Error: Legacy wallets only support the \"legacy\", \"p2sh-segwit\", \"bech32\", \"mldsa\", and \"slhdsa\" address types");

    // No seed in a wallet new enough for HD: nothing to hand out.
    EXPECT_FALSE(m_spk->CanGetAddresses());
    EXPECT_FALSE(m_spk->TopUp());
    ASSERT_FALSE(m_spk->GetReservedDestination(OutputType::LEGACY, false, dest, index, keypool, error));
    EXPECT_EQ(error, "Error: Keypool ran out, please call keypoolrefill first");
    // With no entry to date, the pool's oldest time is the current time.
    EXPECT_EQ(m_spk->GetOldestKeyPoolTime(), GetTime());

    // Private keys disabled, empty pool: ran out; NewKeyPool refuses and erases nothing.
    test::KeymanTestStorage storage(WalletDir() / "nokeys");
    storage.flags = WALLET_FLAG_DISABLE_PRIVATE_KEYS;
    LegacyScriptPubKeyMan spk(storage);
    const CPubKey imported = NewKey().GetPubKey();
    // Only the public key is known here. Importing it first makes the pool entry refer to a key
    // the manager knows, since an entry for an unknown key throws when reserved.
    ASSERT_TRUE(spk.AddWatchOnly(GetScriptForRawPubKey(imported)));
    {
        WalletBatch batch(storage.GetDatabase());
        spk.AddKeypoolPubkeyWithDB(imported, false, batch);
    }
    ASSERT_TRUE(spk.GetNewDestination(OutputType::LEGACY, dest, error)) << error;
    EXPECT_EQ(dest, CTxDestination(PKHash(imported)));
    // The single entry has been handed out, and without private keys no replacement can be made.
    EXPECT_FALSE(spk.GetNewDestination(OutputType::LEGACY, dest, error));
    EXPECT_EQ(error, "Error: Keypool ran out, please call keypoolrefill first");
    {
        WalletBatch batch(storage.GetDatabase());
        // Gives NewKeyPool an entry that it would erase if it cleared the pool before finding that
        // it cannot refill it.
        spk.AddKeypoolPubkeyWithDB(NewKey().GetPubKey(), false, batch);
    }
    EXPECT_FALSE(spk.NewKeyPool());
    EXPECT_EQ(spk.GetKeyPoolSize(), 1u);
    EXPECT_EQ(CountRecords(storage, "pool"), 1);
}

TEST_F(LegacyKeyPool, BrokenPoolEntriesThrowAndLeaveTheirIndexUnused)
{
    Seed(*m_spk);
    const CKey known = NewKey();
    {
        LOCK(m_spk->cs_KeyStore);
        ASSERT_TRUE(m_spk->AddKeyPubKey(known, known.GetPubKey()));
    }
    // One way for memory and file to disagree about an entry. record_key and record_internal go
    // into the file, while loaded_key goes into memory, marked external.
    struct Case {
        const char* reason;
        CPubKey record_key; // invalid: no record
        bool record_internal;
        CPubKey loaded_key;
    };
    const CPubKey unknown = NewKey().GetPubKey();
    const Case cases[] = {
        {": read failed", CPubKey(), false, known.GetPubKey()},
        {": unknown key in key pool", unknown, false, unknown},
        {": keypool entry misclassified", known.GetPubKey(), true, known.GetPubKey()},
    };
    int64_t index = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        ++index;
        if (c.record_key.IsValid()) {
            ASSERT_TRUE(WalletBatch(m_storage.GetDatabase()).WritePool(index, CKeyPool(c.record_key, c.record_internal)));
        }
        // Fills the memory side only. The pool is otherwise empty, so the request below must pick
        // this entry.
        m_spk->LoadKeyPool(index, CKeyPool(c.loaded_key, false));
        CTxDestination dest;
        int64_t got = 0;
        CKeyPool keypool;
        std::string error;
        try {
            m_spk->GetReservedDestination(OutputType::LEGACY, false, dest, got, keypool, error);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("ReserveKeyFromKeyPool") + c.reason);
        }
        EXPECT_TRUE(m_spk->ExternalKeyPool().empty());
        // After the error the index is neither in the pool nor reserved, so the broken entry is
        // not offered again.
        EXPECT_THROW(m_spk->KeepDestination(index, OutputType::LEGACY), std::out_of_range); // not reserved
    }
}

TEST_F(LegacyKeyPool, UsedKeyRemovesLowerEntriesAndTopsUpInOneTransaction)
{
    Seed(*m_spk);
    // Reset after seeding, so that the seed change's own transaction is not counted.
    m_storage.db().ResetCounts();
    ASSERT_TRUE(m_spk->TopUp());
    // The key pool in one transaction, then one per post-quantum type for its
    // whole look-ahead.
    EXPECT_EQ(m_storage.db().begins, 1 + 2);
    EXPECT_EQ(m_storage.db().commits, 1 + 2);
    EXPECT_EQ(m_spk->GetKeyPoolSize(), 2000u);
    EXPECT_TRUE(m_log.Has("[test] keypool top-up: 10% (200 of 2000 keys)\n"));
    EXPECT_TRUE(m_log.Has("[test] keypool top-up: 100% (2000 of 2000 keys)\n"));
    // External keys are made first and take 1 to 1000; internal keys follow at 1001 to 2000.
    EXPECT_EQ(*m_spk->InternalKeyPool().begin(), 1001);

    const CPubKey used = PoolKey(40);
    // Seeing key 40 in use means that the lower ones may have been given out too, so 1 to 40 leave
    // the pool. The refill adds 40 new external keys at 2001 to 2040, while the internal pool is
    // untouched.
    m_spk->MarkUnusedAddresses(GetScriptForDestination(PKHash(used)));
    EXPECT_TRUE(m_log.Has("[test] MarkUnusedAddresses: Detected a used keypool key, mark all keypool keys up to this key as used\n"));
    EXPECT_TRUE(m_log.Has("[test] keypool index 1 removed\n"));
    EXPECT_TRUE(m_log.Has("[test] keypool index 40 removed\n"));
    EXPECT_FALSE(m_log.Has("[test] keypool index 41 removed\n"));
    std::set<int64_t> expect;
    for (int64_t i = 41; i <= 1000; ++i) expect.insert(i);
    for (int64_t i = 2001; i <= 2040; ++i) expect.insert(i);
    EXPECT_EQ(m_spk->ExternalKeyPool(), expect);
    EXPECT_EQ(m_spk->InternalKeyPool().size(), 1000u);
    CKeyPool gone;
    EXPECT_FALSE(WalletBatch(m_storage.GetDatabase()).ReadPool(40, gone));
    // 2000 records less the 40 removed, plus the 40 new ones.
    EXPECT_EQ(CountRecords(m_storage, "pool"), 2000);
    // The removed keys' witness scripts were learned and stored.
    EXPECT_TRUE(m_spk->HaveCScript(CScriptID(GetScriptForDestination(WitnessV0KeyHash(used.GetID())))));
    EXPECT_EQ(CountRecords(m_storage, "cscript"), 40);
}

TEST_F(LegacyKeyPool, LargeTopUpStopsAtShutdownKeepingWhatItMade)
{
    Seed(*m_spk);
    // The destructor withdraws the request even if the ASSERT below fails; otherwise later top-ups
    // in this process would stop early as well.
    struct ShutdownRequest {
        ShutdownRequest() { StartShutdown(); }
        ~ShutdownRequest() { AbortShutdown(); }
    };
    {
        const ShutdownRequest request;
        ASSERT_TRUE(m_spk->TopUp(600));
    }
    // The stop comes after the first key, and TopUp still returns true: ending early on shutdown
    // is not an error.
    EXPECT_EQ(m_spk->GetKeyPoolSize(), 1u);
    EXPECT_EQ(CountRecords(m_storage, "pool"), 1);
    EXPECT_TRUE(m_log.Has("[test] keypool added 1 keys (0 internal), size=1 (0 internal)\n"));
    ASSERT_TRUE(m_spk->TopUp(600));
    EXPECT_EQ(m_spk->GetKeyPoolSize(), 1200u);
    // The key made earlier stays, so the second run needs 1200 - 1 = 1199 keys, and 600 of those
    // round down to 50%.
    EXPECT_TRUE(m_log.Has("[test] keypool top-up: 50% (600 of 1199 keys)\n"));
}

TEST_F(LegacyKeyPool, UsedKeyOfAnInactiveSeedExtendsItsChain)
{
    const CPubKey first = Seed(*m_spk);
    {
        // A small pool leaves the first seed's internal counter at 10; the option is back at its
        // default before the used key is seen.
        const test::ScopedArg small("-keypool", "10");
        ASSERT_TRUE(m_spk->TopUp());
    }
    const Model model = RunModel(SEED_HEX, 0, 8);
    // A different first byte makes a different seed, and the first seed's chain becomes inactive
    // with its counters kept.
    Seed(*m_spk, "11" + SEED_HEX.substr(2));
    ASSERT_TRUE(m_spk->GetInactiveHDChain(first.GetID()));
    EXPECT_EQ(m_spk->GetInactiveHDChain(first.GetID())->nInternalChainCounter, 10u);

    // The internal key m/0'/1'/7' of the first seed is seen used; -keypool is 1000.
    m_spk->MarkUnusedAddresses(GetScriptForDestination(PKHash(model.keys.at({1, 7}).pub)));
    const std::string seed_hex = HexStr(Span<const unsigned char>(first.GetID().begin(), 20));
    EXPECT_TRUE(m_log.Has("[test] inactive seed with id " + seed_hex + " added 998 internal keys\n")) << m_log.Text().substr(0, 2000);
    // Index 7 in use calls for 1000 keys beyond it, a counter of 7 + 1 + 1000 = 1008. Ten existed,
    // so 998 were added, at indexes 10 to 1007.
    EXPECT_EQ(m_spk->GetInactiveHDChain(first.GetID())->nInternalChainCounter, 1008u);
    // Those keys are stored with metadata, not pooled; the file's chain is the active one.
    const auto chains = Decoded("hdchain");
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_NE(chains[0].find(HexStr(Span<const unsigned char>(m_spk->GetHDChain().seed_id.begin(), 20))), std::string::npos);
    // The model runs again with 1008 keys to reach index 1007, the last one added.
    const CKeyID last = RunModel(SEED_HEX, 0, 1008).keys.at({1, 1007}).pub.GetID();
    EXPECT_TRUE(m_spk->HaveKey(last));
    EXPECT_EQ(m_spk->KeyMetadata().at(last).hdKeypath, "m/0'/1'/1007'");
}

TEST_F(LegacyKeyPool, UsedKeyOfAnUnknownOrOriginlessSeedIsLogged)
{
    Seed(*m_spk);
    struct Case {
        const char* what;
        bool with_origin;
        std::string line;
    };
    const Case cases[] = {
        {"no such inactive chain", true, "[test] MarkUnusedAddresses: Adding inactive seed keys failed\n"},
        {"no key origin", false, "[test] MarkUnusedAddresses: Adding inactive seed keys failed, insufficient path size: 0, has_key_origin: false\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CKey key = NewKey();
        {
            LOCK(m_spk->cs_KeyStore);
            ASSERT_TRUE(m_spk->AddKeyPubKey(key, key.GetPubKey()));
        }
        CKeyMetadata meta(1700000000);
        // The seed id matches neither the active chain nor an inactive one, so there is no chain
        // to extend.
        meta.hd_seed_id = NewKey().GetPubKey().GetID(); // a seed this manager never had
        if (c.with_origin) {
            meta.has_key_origin = true;
            // Has the three steps the code needs to find chain and index, so this case gets as far
            // as looking up the seed. The other case stops before that, at a path of size 0.
            meta.key_origin.path = {H, H | 1, H | 3};
        }
        m_spk->LoadKeyMetadata(key.GetPubKey().GetID(), meta);
        // Neither case throws: a key that cannot be traced to its seed costs a log line, not the
        // call.
        m_spk->MarkUnusedAddresses(GetScriptForDestination(PKHash(key.GetPubKey())));
        EXPECT_TRUE(m_log.Has(c.line)) << m_log.Text();
    }
}

TEST_F(LegacyKeyPool, NewSeedStartsFreshChainsAndClearsBlank)
{
    m_storage.flags = WALLET_FLAG_BLANK_WALLET;
    int notified = 0;
    m_spk->NotifyCanGetAddressesChanged.connect([&] { ++notified; });
    const CPubKey first = m_spk->GenerateNewSeed();
    m_spk->SetHDSeed(first);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(m_storage.IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET));
    // Both post-quantum counters start at 0, under the same seed id as the HD chain.
    EXPECT_EQ(m_spk->GetPQHDChain(), (PQHDChain{0, 0, first.GetID()}));
    EXPECT_EQ(m_spk->KeyMetadata().at(first.GetID()).hdKeypath, "s");

    // Forcing replaces a seed that is already there. Without force, as below, a wallet that can
    // generate keys is left as it is and the call returns false.
    ASSERT_TRUE(m_spk->SetupGeneration(true));
    const CKeyID second = m_spk->GetHDChain().seed_id;
    EXPECT_NE(second, first.GetID());
    EXPECT_EQ(m_spk->GetPQHDChain().seed_id, second);
    EXPECT_TRUE(m_spk->GetInactiveHDChain(first.GetID()));
    EXPECT_FALSE(m_spk->SetupGeneration(false)); // it can generate already
    const std::string id_hex = HexStr(Span<const unsigned char>(second.begin(), 20));
    const auto pq = Decoded("pqhdchain");
    ASSERT_EQ(pq.size(), 1u);
    EXPECT_NE(pq[0].find("\"seed_id\": \"" + id_hex + "\""), std::string::npos) << pq[0];
    // The new seed's chain starts at 0; the set-up's top-up then fills the
    // post-quantum look-ahead window.
    const std::string window = std::to_string(PQWindowSize(0));
    // The comma here and the brace in the next check end the number, so an expected 10 could not
    // match 100.
    EXPECT_NE(pq[0].find("\"mldsa_index\": " + window + ", "), std::string::npos) << pq[0];
    EXPECT_NE(pq[0].find("\"slhdsa_index\": " + window + "}"), std::string::npos) << pq[0];
}

TEST_F(LegacyKeyPool, KeyMetadataUpgradeAddsOrigins)
{
    const CPubKey seed = Seed(*m_spk);
    ASSERT_TRUE(m_spk->TopUp(1));
    const CPubKey pub = PoolKey(1);
    const CKeyMetadata derived = m_spk->KeyMetadata().at(pub.GetID());
    // As an older wallet stored it: version 10, a path text, no origin.
    CKeyMetadata old = derived;
    old.nVersion = CKeyMetadata::VERSION_WITH_HDDATA;
    old.has_key_origin = false;
    old.key_origin = KeyOriginInfo();
    m_spk->LoadKeyMetadata(pub.GetID(), old);
    CKeyMetadata broken = old;
    broken.hdKeypath = "m/0'/x";

    // With this flag set the metadata counts as upgraded, and the call must leave the entry
    // without an origin.
    m_storage.flags = WALLET_FLAG_KEY_ORIGIN_METADATA;
    m_spk->UpgradeKeyMetadata();
    EXPECT_FALSE(m_spk->KeyMetadata().at(pub.GetID()).has_key_origin);
    m_storage.flags = 0;
    m_spk->UpgradeKeyMetadata();
    // The origin is rebuilt from the path text. The comparison covers the whole entry, so the
    // version, path and fingerprint must come out as they were first derived.
    EXPECT_EQ(m_spk->KeyMetadata().at(pub.GetID()), derived);
    EXPECT_EQ(m_spk->KeyMetadata().at(seed.GetID()).hdKeypath, "s");

    m_spk->LoadKeyMetadata(pub.GetID(), broken);
    try {
        // The upgrade runs again although it has just succeeded: the manager does not set the flag
        // itself, so its caller has to.
        m_spk->UpgradeKeyMetadata();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid stored hdKeypath");
    }
}

TEST_F(LegacyKeyPool, LockedWalletGeneratesNothing)
{
    Seed(*m_spk);
    // The storage is encrypted first, because the manager encrypts its keys with the master key
    // that this provides.
    m_storage.Encrypt();
    {
        WalletBatch batch(m_storage.GetDatabase());
        ASSERT_TRUE(m_spk->Encrypt(m_storage.MasterKey(), &batch));
    }
    ASSERT_TRUE(m_spk->TopUp(2));
    m_storage.Lock();
    EXPECT_FALSE(m_spk->TopUp(5));
    EXPECT_FALSE(m_spk->SetupGeneration(true));
    CTxDestination dest;
    std::string error;
    // The pooled keys are still served while locked, since handing out an address does not need
    // the private key. The third request would have to derive one, and fails.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(m_spk->GetNewDestination(OutputType::LEGACY, dest, error));
    EXPECT_FALSE(m_spk->GetNewDestination(OutputType::LEGACY, dest, error));
    EXPECT_EQ(error, "Error: Keypool ran out, please call keypoolrefill first");
    m_storage.Unlock();
    ASSERT_TRUE(m_spk->GetNewDestination(OutputType::LEGACY, dest, error)); // generated outside the pool
    // Two keys from the pool and the one just made; the attempts while locked did not move the
    // counter.
    EXPECT_EQ(m_spk->GetHDChain().nExternalChainCounter, 3u);
    // Encryption replaced the seed's plain record, and the keys made afterwards were not written
    // as plain ones either.
    EXPECT_EQ(CountRecords(m_storage, "key"), 0);
}

} // namespace
