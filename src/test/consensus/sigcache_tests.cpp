// The cuckoo set behind the signature cache, the salted entries and the sizing.
#include <crypto/common.h>
#include <crypto/pq/mldsa65.h>
#include <crypto/sha256.h>
#include <cuckoocache.h>
#include <key.h>
#include <script/sigcache.h>
#include <test/consensus/ecc_fixture.h>
#include <test/lib/pq_random_source.h>
#include <test/lib/python_oracle.h>
#include <test/util/log_capture.h>
#include <util/args.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Set = CuckooCache::cache<uint256, SignatureCacheHasher>;

/** An entry whose eight hashes land on the given slots of a table of `size` slots;
 *  tweak makes different entries with the same slots. */
uint256 EntryAt(uint32_t size, std::vector<uint32_t> slots, uint32_t tweak = 0)
{
    slots.resize(8, slots.back());
    uint256 entry;
    for (int i = 0; i < 8; ++i) {
        const uint32_t word = static_cast<uint32_t>((uint64_t{slots[i]} << 32) / size + 1 + tweak);
        WriteLE32(entry.begin() + 4 * i, word);
    }
    return entry;
}

TEST(CuckooCache, SetupMakesAtLeastTwoSlots)
{
    for (const auto& [requested, made] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {1, 2}, {2, 2}, {3, 3}, {1000, 1000}}) {
        Set set;
        EXPECT_EQ(set.setup(requested), made);
    }
    // Before setup there are no slots: nothing is found and inserts are ignored.
    Set empty;
    const uint256 e = EntryAt(2, {0});
    empty.insert(e);
    EXPECT_FALSE(empty.contains(e, false));
}

// A slot never written holds the zero entry, as a constructed one did; a second
// setup of the same size keeps what the first held.
TEST(CuckooCache, UntouchedSlotsHoldTheZeroEntryAndSetupAgainKeepsEntries)
{
    constexpr uint32_t N = 1 << 20;
    Set set;
    set.setup(N);
    EXPECT_TRUE(set.contains(uint256{}, false));
    std::vector<uint256> entries;
    for (uint32_t i = 0; i < 64; ++i) entries.push_back(EntryAt(N, {i * 16000 + 5}, i));
    for (const uint256& e : entries) set.insert(e);
    set.setup(N);
    for (const uint256& e : entries) EXPECT_TRUE(set.contains(e, false));
    EXPECT_FALSE(set.contains(EntryAt(N, {5}, 1000), false));
}

TEST(CuckooCache, ErasedEntryStaysUntilItsSlotIsReused)
{
    constexpr uint32_t N = 1000;
    Set set;
    set.setup(N);
    const uint256 a = EntryAt(N, {7}), b = EntryAt(N, {7}, 1);
    ASSERT_NE(a, b);
    set.insert(a);
    EXPECT_FALSE(set.contains(b, false));
    EXPECT_TRUE(set.contains(a, /*erase=*/true));
    EXPECT_TRUE(set.contains(a, false)); // flagged, not gone
    set.insert(b);                       // takes the flagged slot
    EXPECT_FALSE(set.contains(a, false));
    EXPECT_TRUE(set.contains(b, false));
}

TEST(CuckooCache, ReinsertKeepsAnEntryInPlace)
{
    constexpr uint32_t N = 1000;
    // probe's first slot is a's slot, its others a free one.
    const uint256 a = EntryAt(N, {7}), probe = EntryAt(N, {7, 9});
    {
        Set set;
        set.setup(N);
        set.insert(a);
        set.contains(a, true);
        set.insert(probe); // a's slot was free again
        EXPECT_FALSE(set.contains(a, false));
        EXPECT_TRUE(set.contains(probe, false));
    }
    {
        Set set;
        set.setup(N);
        set.insert(a);
        set.contains(a, true);
        set.insert(a); // taken again
        set.insert(probe);
        EXPECT_TRUE(set.contains(a, false));
        EXPECT_TRUE(set.contains(probe, false));
    }
}

TEST(CuckooCache, FullCandidateSlotsDropOneEntry)
{
    // Two slots: every entry has both as its candidates, and one eviction round.
    Set set;
    ASSERT_EQ(set.setup(0), 2u);
    const uint256 entries[3] = {EntryAt(2, {0, 1}), EntryAt(2, {1, 0}), EntryAt(2, {0, 1}, 5)};
    for (const auto& e : entries) set.insert(e);
    int found = 0;
    for (const auto& e : entries) found += set.contains(e, false);
    EXPECT_EQ(found, 2);
    EXPECT_TRUE(set.contains(entries[2], false)); // the newest took a slot
}

TEST(CuckooCache, EntriesAgeOutAfterTwoEpochs)
{
    // 100 slots: an epoch closes once 45 live entries were inserted in it, counted
    // from the 46th insert on; entries of the epoch before then become overwritable.
    constexpr uint32_t N = 100;
    const uint256 oldest = EntryAt(N, {0});
    const uint256 probe = EntryAt(N, {0, 99}); // prefers oldest's slot, else slot 99
    for (const int fillers : {89, 90}) {
        Set set;
        set.setup(N);
        set.insert(oldest);
        for (int i = 1; i <= fillers; ++i) set.insert(EntryAt(N, {static_cast<uint32_t>(i)}));
        set.insert(probe); // insert number fillers + 2
        EXPECT_EQ(set.contains(oldest, false), fillers == 89) << fillers;
        EXPECT_TRUE(set.contains(probe, false));
    }
}

TEST(SignatureCache, EntriesAreSaltedSha256)
{
    const uint256 nonce = uint256S("0f0e0d0c0b0a09080706050403020100f0e0d0c0b0a090807060504030201000");
    const uint256 hash = uint256S("aa00000000000000000000000000000000000000000000000000000000000011");
    const std::vector<unsigned char> der = ParseHex("3006020101020102");
    const CPubKey compressed(ParseHex("02" + std::string(64, '5')));
    const CPubKey full(ParseHex("04" + std::string(128, '6')));
    const std::vector<unsigned char> schnorr_sig(64, 0x77);
    const XOnlyPubKey xonly(std::vector<unsigned char>(32, 0x88));

    const CSignatureCache cache(nonce);
    const std::vector<std::string> got = {
        cache.ComputeEntryECDSA(hash, der, compressed).GetHex(),
        cache.ComputeEntryECDSA(hash, der, full).GetHex(),
        cache.ComputeEntrySchnorr(hash, schnorr_sig, xonly).GetHex(),
    };
    // uint256 hex is byte-reversed; the oracle reverses its digests the same way.
    const std::vector<std::string> expected = test::RunPython(R"(
import hashlib, sys
nonce, hash_, der, k33, k65, ssig, xkey = [bytes.fromhex(l.strip()) for l in sys.stdin]
def entry(tag, *parts):
    return hashlib.sha256(nonce + tag + bytes(31) + b''.join(parts)).digest()[::-1].hex()
print(entry(b'E', hash_, k33, der))
print(entry(b'E', hash_, k65, der))
print(entry(b'S', hash_, xkey, ssig))
)", {HexStr(nonce), HexStr(hash), HexStr(der), HexStr(Span<const unsigned char>(compressed.data(), compressed.size())),
      HexStr(Span<const unsigned char>(full.data(), full.size())), HexStr(schnorr_sig), HexStr(xonly)});
    EXPECT_EQ(got, expected);

    // The same bytes after the salt give different entries for the two kinds: a
    // Schnorr entry over key and signature, an ECDSA one with both as its signature.
    std::vector<unsigned char> key_and_sig(32, 0x88); // xonly's bytes
    key_and_sig.resize(96, 0x77);                      // then schnorr_sig's
    EXPECT_NE(cache.ComputeEntrySchnorr(hash, schnorr_sig, xonly), cache.ComputeEntryECDSA(hash, key_and_sig, CPubKey()));
    // And a new cache draws a new nonce.
    const CSignatureCache other, another;
    EXPECT_NE(other.ComputeEntryECDSA(hash, der, compressed), another.ComputeEntryECDSA(hash, der, compressed));
    EXPECT_NE(other.ComputeEntryECDSA(hash, der, compressed), cache.ComputeEntryECDSA(hash, der, compressed));
}

// A cache is salted when its first entry is computed, not when it is made: the
// threads that compute the first entries of a new cache at once all get one salt,
// random or given, and every later entry has it too.
TEST(SignatureCache, EveryEntryHasTheOneSaltHoweverManyThreadsComputeTheFirst)
{
    const uint256 hash = uint256S("aa00000000000000000000000000000000000000000000000000000000000011");
    const std::vector<unsigned char> der = ParseHex("3006020101020102");
    const CPubKey key(ParseHex("02" + std::string(64, '5')));
    const std::vector<unsigned char> schnorr_sig(64, 0x77);
    const XOnlyPubKey xonly(std::vector<unsigned char>(32, 0x88));
    const uint256 nonce = uint256S("0f0e0d0c0b0a09080706050403020100f0e0d0c0b0a090807060504030201000");
    const std::pair<uint256, uint256> given{CSignatureCache(nonce).ComputeEntryECDSA(hash, der, key),
                                            CSignatureCache(nonce).ComputeEntrySchnorr(hash, schnorr_sig, xonly)};
    constexpr int THREADS = 8;
    for (const bool random : {true, false}) {
        SCOPED_TRACE(random ? "a random salt" : "a given nonce");
        for (int round = 0; round < 20; ++round) {
            const auto cache = random ? std::make_unique<CSignatureCache>() : std::make_unique<CSignatureCache>(nonce);
            std::vector<std::pair<uint256, uint256>> entries(THREADS);
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < THREADS; ++t) {
                threads.emplace_back([&, t] {
                    ++ready;
                    while (ready.load() < THREADS) std::this_thread::yield();
                    // Half the threads start with the Schnorr entry.
                    if (t % 2) entries[t].second = cache->ComputeEntrySchnorr(hash, schnorr_sig, xonly);
                    entries[t].first = cache->ComputeEntryECDSA(hash, der, key);
                    if (!(t % 2)) entries[t].second = cache->ComputeEntrySchnorr(hash, schnorr_sig, xonly);
                });
            }
            for (std::thread& thread : threads) thread.join();
            const std::pair<uint256, uint256> later{cache->ComputeEntryECDSA(hash, der, key),
                                                    cache->ComputeEntrySchnorr(hash, schnorr_sig, xonly)};
            for (const auto& e : entries) EXPECT_EQ(e, later);
            if (random) {
                EXPECT_NE(later.first, given.first);
            } else {
                EXPECT_EQ(later, given);
            }
        }
    }
}

TEST(SignatureCache, HalfOfTheOptionCapped)
{
    const struct {
        int64_t option;
        size_t mib;
    } cases[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {32, 16}, {33, 16}, {32768, 16384}, {65536, 16384}, {INT64_MAX, 16384}};
    for (const auto& c : cases) EXPECT_EQ(HalfSigCacheBytes(c.option), c.mib << 20) << c.option;
    EXPECT_EQ(HalfSigCacheBytes(65536) / 32, 536870912u);
}

TEST(SignatureCache, InitSizesFromOptionAndLogs)
{
    const struct {
        std::string option; // empty: not given
        std::string line;
    } cases[] = {
        {"0", "Using 0 MiB out of 0/2 requested for signature cache, able to store 2 elements\n"},
        {"1", "Using 0 MiB out of 0/2 requested for signature cache, able to store 2 elements\n"},
        {"-7", "Using 0 MiB out of 0/2 requested for signature cache, able to store 2 elements\n"},
        {"4", "Using 2 MiB out of 4/2 requested for signature cache, able to store 65536 elements\n"},
        {"", "Using 16 MiB out of 32/2 requested for signature cache, able to store 524288 elements\n"},
    };
    for (const auto& c : cases) {
        gArgs.LockSettings([](util::Settings& settings) { settings.forced_settings.erase("maxsigcachesize"); });
        if (!c.option.empty()) gArgs.ForceSetArg("-maxsigcachesize", c.option);
        test::LogInstanceCapture log;
        InitSignatureCache();
        EXPECT_EQ(log.Written(), c.line) << c.option;
    }
    gArgs.ForceSetArg("-maxsigcachesize", "0");
    InitSignatureCache();
}

TEST(SignatureCache, ConcurrentLookupsSeeEveryStoredEntry)
{
    CSignatureCache cache;
    cache.setup(1 << 16);
    constexpr int STORED = 2000;
    const XOnlyPubKey key(std::vector<unsigned char>(32, 0x02));
    const std::vector<unsigned char> sig(64, 0x01);
    std::vector<uint256> entries;
    for (int i = 0; i < 2 * STORED; ++i) {
        uint256 sighash;
        WriteLE32(sighash.begin(), static_cast<uint32_t>(i));
        entries.push_back(cache.ComputeEntrySchnorr(sighash, sig, key));
    }
    for (int i = 0; i < STORED; ++i) cache.Set(entries[i]);

    // Readers look up the stored half while a writer adds the other half, which
    // one reader also looks up with erase, flagging slots under the shared lock.
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (int i = 0; i < STORED; ++i) {
                    if (!cache.Get(entries[i], /*erase=*/false)) ++missing;
                    if (t == 0) cache.Get(entries[STORED + i], /*erase=*/true);
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = STORED; i < 2 * STORED; ++i) cache.Set(entries[i]);
    });
    for (auto& th : threads) th.join();
    EXPECT_EQ(missing.load(), 0);
    for (int i = 0; i < STORED; ++i) EXPECT_TRUE(cache.Get(entries[i], false));
}

using CachingCheckerTest = test::EccTest;

/** Two checkers over an empty transaction: the hooks under test do not look at it. */
struct Checkers {
    const CTransaction tx{CMutableTransaction()};
    const PrecomputedTransactionData txdata{};
    const CachingTransactionSignatureChecker storing{&tx, 0, 0, /*storeIn=*/true, txdata};
    const CachingTransactionSignatureChecker passing{&tx, 0, 0, /*storeIn=*/false, txdata};
};

TEST_F(CachingCheckerTest, EcdsaSuccessesAreStoredFailuresNever)
{
    signatureCache.setup(1 << 12);
    Checkers c;
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    const uint256 hash = uint256S("5a5a");
    std::vector<unsigned char> der;
    ASSERT_TRUE(key.Sign(hash, der));
    const uint256 entry = signatureCache.ComputeEntryECDSA(hash, der, pub);

    EXPECT_TRUE(c.passing.VerifyECDSASignature(der, pub, hash)); // verified, not stored
    EXPECT_FALSE(signatureCache.Get(entry, false));
    EXPECT_TRUE(c.storing.VerifyECDSASignature(der, pub, hash));
    EXPECT_TRUE(signatureCache.Get(entry, false));
    EXPECT_TRUE(c.passing.VerifyECDSASignature(der, pub, hash)); // a hit; its slot may now be reused
    EXPECT_TRUE(signatureCache.Get(entry, false));

    const uint256 other_hash = uint256S("5a5b");
    EXPECT_FALSE(c.storing.VerifyECDSASignature(der, pub, other_hash));
    EXPECT_FALSE(c.storing.VerifyECDSASignature(der, pub, other_hash));
    EXPECT_FALSE(signatureCache.Get(signatureCache.ComputeEntryECDSA(other_hash, der, pub), false));

    // A hit answers without verifying: an entry placed by hand passes bytes that
    // would not verify.
    signatureCache.Set(signatureCache.ComputeEntryECDSA(other_hash, der, pub));
    EXPECT_TRUE(c.passing.VerifyECDSASignature(der, pub, other_hash));
}

TEST_F(CachingCheckerTest, SchnorrSuccessesAreStoredApartFromEcdsa)
{
    signatureCache.setup(1 << 12);
    Checkers c;
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    const XOnlyPubKey xonly(Span<const unsigned char>(pub.data() + 1, 32));
    const uint256 hash = uint256S("77");
    unsigned char sig[64];
    ASSERT_TRUE(key.SignSchnorr(hash, sig, nullptr, nullptr));
    const uint256 entry = signatureCache.ComputeEntrySchnorr(hash, sig, xonly);

    EXPECT_TRUE(c.passing.VerifySchnorrSignature(sig, xonly, hash));
    EXPECT_FALSE(signatureCache.Get(entry, false));
    EXPECT_TRUE(c.storing.VerifySchnorrSignature(sig, xonly, hash));
    EXPECT_TRUE(signatureCache.Get(entry, false));

    sig[5] ^= 1;
    EXPECT_FALSE(c.storing.VerifySchnorrSignature(sig, xonly, hash));
    EXPECT_FALSE(signatureCache.Get(signatureCache.ComputeEntrySchnorr(hash, sig, xonly), false));
}

TEST_F(CachingCheckerTest, PostQuantumSpendsAlwaysVerifyInFull)
{
    signatureCache.setup(1 << 12);
    const test::ScopedTestRandomSource random(1);
    std::vector<unsigned char> pk(pq::MLDSA65::PUBLIC_KEY_SIZE), sk(pq::MLDSA65::SECRET_KEY_SIZE);
    const unsigned char seed[32] = {9};
    pq::MLDSA65::keygen_from_seed(pk.data(), sk.data(), seed);
    std::vector<unsigned char> program(32);
    CSHA256().Write(pk.data(), pk.size()).Finalize(program.data());
    const CAmount amount = 50000;
    const CTxOut spent(amount, CScript() << OP_2 << program);

    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    mtx.vout.emplace_back(amount - 1000, CScript() << OP_1 << std::vector<unsigned char>(32, 0x01));
    uint256 digest;
    {
        const CTransaction unsigned_tx(mtx);
        PrecomputedTransactionData data;
        data.Init(unsigned_tx, {spent}, /*force=*/true); // no witness yet
        digest = SignatureHashPQR(unsigned_tx, 0, 2, program, amount, &data);
    }
    std::vector<unsigned char> sig(pq::MLDSA65::SIGNATURE_SIZE);
    uint64_t siglen;
    pq::MLDSA65::sign(sig.data(), &siglen, digest.begin(), 32, sk.data());

    const unsigned int flags = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_PQR;
    auto verify = [&](const std::vector<unsigned char>& signature) {
        CMutableTransaction signed_mtx = mtx;
        signed_mtx.vin[0].scriptWitness.stack = {signature, pk};
        const CTransaction tx(signed_mtx);
        PrecomputedTransactionData data;
        data.Init(tx, {spent});
        ScriptError err;
        const bool ok = VerifyScript(CScript(), spent.scriptPubKey, &tx.vin[0].scriptWitness, flags,
                                     CachingTransactionSignatureChecker(&tx, 0, amount, true, data), &err);
        return ok ? SCRIPT_ERR_OK : err;
    };
    EXPECT_EQ(verify(sig), SCRIPT_ERR_OK);
    EXPECT_EQ(verify(sig), SCRIPT_ERR_OK);
    std::vector<unsigned char> forged = sig;
    forged[100] ^= 1;
    EXPECT_EQ(verify(forged), SCRIPT_ERR_PQR_SIG);
}

} // namespace
