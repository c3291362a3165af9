/*
 * Puts a cache of verified signatures in front of ECDSA and Schnorr verification. A check hashes
 * its digest, key and signature into a salted entry and looks that up; on a miss the base class
 * verifies, and a success is inserted if the checker stores. Entries depend on the nonce, so it is
 * fixed once, before the first hash, and shared by both hashers.
 */
#include <script/sigcache.h>

#include <logging.h>
#include <random.h>
#include <util/args.h>

#include <algorithm>
#include <mutex>

namespace {

// Each fills the rest of the first SHA-256 block after the nonce.
constexpr unsigned char PADDING_ECDSA[32] = {'E'};
constexpr unsigned char PADDING_SCHNORR[32] = {'S'};

} // namespace

CSignatureCache signatureCache;

size_t HalfSigCacheBytes(int64_t max_size_mib)
{
    // Integer division drops an odd MiB: 5 gives 2 MiB and 1 gives 0. Clamping before the shift
    // bounds the result at 2^34 bytes.
    const int64_t half_mib = std::min(std::max<int64_t>(0, max_size_mib / 2), MAX_MAX_SIG_CACHE_SIZE);
    return static_cast<size_t>(half_mib) << 20;
}

CSignatureCache::CSignatureCache() = default;

CSignatureCache::CSignatureCache(const uint256& nonce) : m_nonce(nonce) {}

void CSignatureCache::Salt() const
{
    // Several threads may compute entries at once; call_once makes the later ones wait until both
    // hashers are salted, after which they are only read and need no lock.
    std::call_once(m_salted, [this] {
        const uint256 nonce = m_nonce ? *m_nonce : GetRandHash();
        m_salted_hasher_ecdsa.Write(nonce.begin(), 32).Write(PADDING_ECDSA, 32);
        m_salted_hasher_schnorr.Write(nonce.begin(), 32).Write(PADDING_SCHNORR, 32);
    });
}

namespace {

/** SHA-256 continued from a salted state over the digest, key and signature. */
uint256 SaltedEntry(CSHA256 hasher, const uint256& hash, Span<const unsigned char> key, Span<const unsigned char> sig)
{
    // hasher is a by-value copy, so finishing it leaves the saved salted state ready for the next
    // entry.
    uint256 entry;
    hasher.Write(hash.begin(), hash.size()).Write(key.data(), key.size()).Write(sig.data(), sig.size()).Finalize(entry.begin());
    return entry;
}

} // namespace

uint256 CSignatureCache::ComputeEntryECDSA(const uint256& hash, const std::vector<unsigned char>& sig,
                                           const CPubKey& pubkey) const
{
    Salt();
    return SaltedEntry(m_salted_hasher_ecdsa, hash, {pubkey.data(), pubkey.size()}, sig);
}

uint256 CSignatureCache::ComputeEntrySchnorr(const uint256& hash, Span<const unsigned char> sig,
                                             const XOnlyPubKey& pubkey) const
{
    Salt();
    return SaltedEntry(m_salted_hasher_schnorr, hash, {pubkey.data(), pubkey.size()}, sig);
}

bool CSignatureCache::Get(const uint256& entry, bool erase)
{
    std::shared_lock<std::shared_mutex> lock(cs_sigcache);
    return setValid.contains(entry, erase);
}

void CSignatureCache::Set(const uint256& entry)
{
    std::unique_lock<std::shared_mutex> lock(cs_sigcache);
    setValid.insert(entry);
}

uint32_t CSignatureCache::setup(uint32_t n)
{
    std::unique_lock<std::shared_mutex> lock(cs_sigcache);
    return setValid.setup(n);
}

void InitSignatureCache()
{
    const size_t bytes = HalfSigCacheBytes(gArgs.GetArg("-maxsigcachesize", int64_t{DEFAULT_MAX_SIG_CACHE_SIZE}));
    // One slot holds a 32-byte entry: the default of 32 MiB gives 16 MiB here, or 524288 slots.
    // The clamp keeps the count at 2^29 or less, which fits uint32_t.
    const size_t slots = signatureCache.setup(static_cast<uint32_t>(bytes / sizeof(uint256)));
    LogPrintf("Using %zu MiB out of %zu/2 requested for signature cache, able to store %zu elements\n",
              (slots * sizeof(uint256)) >> 20, (bytes * 2) >> 20, slots);
}

bool CachingTransactionSignatureChecker::VerifyECDSASignature(const std::vector<unsigned char>& vchSig,
                                                              const CPubKey& pubkey, const uint256& sighash) const
{
    const uint256 entry = signatureCache.ComputeEntryECDSA(sighash, vchSig, pubkey);
    if (signatureCache.Get(entry, /*erase=*/!store)) return true;
    // The qualified call reaches the base class's verification; an unqualified one would enter
    // this override again without end.
    if (!TransactionSignatureChecker::VerifyECDSASignature(vchSig, pubkey, sighash)) return false;
    if (store) signatureCache.Set(entry);
    return true;
}

bool CachingTransactionSignatureChecker::VerifySchnorrSignature(Span<const unsigned char> sig,
                                                                const XOnlyPubKey& pubkey, const uint256& sighash) const
{
    // Schnorr entries start from their own salted state, so an entry stored for an ECDSA check
    // does not answer for a Schnorr one.
    const uint256 entry = signatureCache.ComputeEntrySchnorr(sighash, sig, pubkey);
    if (signatureCache.Get(entry, /*erase=*/!store)) return true;
    if (!TransactionSignatureChecker::VerifySchnorrSignature(sig, pubkey, sighash)) return false;
    if (store) signatureCache.Set(entry);
    return true;
}
