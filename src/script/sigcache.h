#ifndef ZELNO_SCRIPT_SIGCACHE_H
#define ZELNO_SCRIPT_SIGCACHE_H

#include <crypto/common.h>
#include <crypto/sha256.h>
#include <cuckoocache.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/interpreter.h>
#include <span.h>
#include <uint256.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

// The signature cache remembers which (digest, key, signature) triples verified,
// so that a transaction checked on mempool entry is not verified again when its
// block connects. Post-quantum signatures are never cached.

/** Default of -maxsigcachesize, in MiB: the sum of the signature cache and the
 *  script execution cache. */
static constexpr unsigned int DEFAULT_MAX_SIG_CACHE_SIZE = 32;
/** Largest size, in MiB, either of the two caches takes. */
static constexpr int64_t MAX_MAX_SIG_CACHE_SIZE = 16384;

/** The bytes of one of the two caches for a -maxsigcachesize of max_size_mib: half
 *  of it (0 below 2 and for negative values), at most MAX_MAX_SIG_CACHE_SIZE MiB. */
size_t HalfSigCacheBytes(int64_t max_size_mib);

/** The eight slot hashes of a cache entry: its 32-bit little-endian words. Entries
 *  are salted SHA-256 outputs, so no further mixing is needed. */
class SignatureCacheHasher
{
public:
    uint32_t operator()(uint32_t i, const uint256& entry) const { return ReadLE32(entry.begin() + 4 * (i & 7)); }
};

/** Verified signatures of this process. An entry is SHA-256 of a salted state (a
 *  32-byte nonce and a 32-byte constant telling ECDSA from Schnorr: one compression
 *  block, saved once) followed by the digest, the key and the signature. Entries
 *  mean nothing outside the process and are never stored. Thread-safe: lookups share
 *  the lock, inserts take it alone. */
class CSignatureCache
{
    // Salted before the first entry is computed, not at construction: the
    // process's cache is made before main, and the first random draw of a
    // process seeds its generator, which a process that verifies no signature
    // need not wait for.
    mutable std::once_flag m_salted;
    std::optional<uint256> m_nonce; //!< given to the constructor, else drawn at the salting
    mutable CSHA256 m_salted_hasher_ecdsa;
    mutable CSHA256 m_salted_hasher_schnorr;
    CuckooCache::cache<uint256, SignatureCacheHasher> setValid;
    std::shared_mutex cs_sigcache;

    /** Salts the hashers once, with the given nonce or a fresh random one. */
    void Salt() const;

public:
    /** A cache salted with a fresh random nonce (drawn before its first entry is
     *  computed), with no slots until setup. */
    CSignatureCache();
    /** A cache salted with the given nonce (for tests that check entries). */
    explicit CSignatureCache(const uint256& nonce);

    /** The entry of an ECDSA signature: digest, the key in its own length, and the
     *  DER signature without the hash-type byte. */
    uint256 ComputeEntryECDSA(const uint256& hash, const std::vector<unsigned char>& sig, const CPubKey& pubkey) const;
    /** The entry of a Schnorr signature: digest, 32-byte key, 64-byte signature. */
    uint256 ComputeEntrySchnorr(const uint256& hash, Span<const unsigned char> sig, const XOnlyPubKey& pubkey) const;

    /** Whether entry is cached; with erase its slot becomes overwritable. */
    bool Get(const uint256& entry, bool erase);
    /** Remembers entry (it may push out another). */
    void Set(const uint256& entry);

    /** Gives the set n slots (at least 2) and returns the number made. */
    uint32_t setup(uint32_t n);
};

/** The process's signature cache, the one the caching checker uses. */
extern CSignatureCache signatureCache;

/** Sizes the process's signature cache from -maxsigcachesize and logs the result.
 *  Called once at start-up, before any script is verified; until then the cache
 *  holds nothing. */
void InitSignatureCache();

/** The checker of block validation and mempool acceptance: the transaction
 *  checker (with MissingDataBehavior::ASSERT_FAIL) with the process's signature
 *  cache in front of its ECDSA and Schnorr verification. A hit answers true at
 *  once; a miss verifies, and with store a success is remembered. Without store
 *  (block connection) a hit frees its entry for reuse, as it is not needed again.
 *  Failures are never cached, and post-quantum checks always verify in full. */
class CachingTransactionSignatureChecker : public TransactionSignatureChecker
{
    bool store;

public:
    CachingTransactionSignatureChecker(const CTransaction* txToIn, unsigned int nInIn, const CAmount& amountIn,
                                       bool storeIn, const PrecomputedTransactionData& txdataIn)
        : TransactionSignatureChecker(txToIn, nInIn, amountIn, txdataIn, MissingDataBehavior::ASSERT_FAIL),
          store(storeIn)
    {
    }

    bool VerifyECDSASignature(const std::vector<unsigned char>& vchSig, const CPubKey& vchPubKey,
                              const uint256& sighash) const override;
    bool VerifySchnorrSignature(Span<const unsigned char> sig, const XOnlyPubKey& pubkey,
                                const uint256& sighash) const override;
};

#endif // ZELNO_SCRIPT_SIGCACHE_H
