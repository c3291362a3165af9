/*
 * Checks that incremental hashing does not depend on where the input is cut. The fuzz input
 * supplies a key and a list of pieces, and the pieces are also joined into one buffer. Two equally
 * constructed objects then process the same bytes, one in parts and one in a single call, and must
 * agree. ChaCha20 encrypts the joined buffer in fixed steps instead of using the fuzzed cuts.
 */
#include <crypto/chacha20.h>
#include <crypto/hmac_sha256.h>
#include <crypto/hmac_sha512.h>
#include <crypto/ripemd160.h>
#include <crypto/sha1.h>
#include <crypto/sha3.h>
#include <crypto/sha256.h>
#include <crypto/sha512.h>
#include <crypto/siphash.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

namespace {

/** Feeds pieces to h, then checks the digest against one write of all of them. */
template <typename H, typename... Args>
void CheckSplit(const std::vector<std::vector<uint8_t>>& pieces, const std::vector<uint8_t>& all, const Args&... args)
{
    H split(args...), whole(args...);
    for (const auto& p : pieces) split.Write(p.data(), p.size());
    whole.Write(all.data(), all.size());
    unsigned char a[H::OUTPUT_SIZE], b[H::OUTPUT_SIZE];
    split.Finalize(a);
    whole.Finalize(b);
    assert(std::memcmp(a, b, sizeof(a)) == 0);
}

} // namespace

FUZZ_TARGET(hash_split_writes)
{
    FuzzedDataProvider provider(buffer);
    // Up to 200 bytes exceeds the HMAC block sizes (64 for SHA-256, 128 for SHA-512), so keys that
    // must be hashed first are reached too.
    const std::vector<uint8_t> key = provider.ConsumeRandomLengthBytes(200);
    std::vector<std::vector<uint8_t>> pieces;
    std::vector<uint8_t> all;
    // Bounds the work per input to 64 pieces of at most 300 bytes, 19200 in total.
    while (provider.remaining_bytes() && pieces.size() < 64) {
        pieces.push_back(provider.ConsumeRandomLengthBytes(300));
        all.insert(all.end(), pieces.back().begin(), pieces.back().end());
    }

    CheckSplit<CSHA512>(pieces, all);
    CheckSplit<CSHA1>(pieces, all);
    CheckSplit<CRIPEMD160>(pieces, all);
    CheckSplit<CHMAC_SHA256>(pieces, all, key.data(), key.size());
    CheckSplit<CHMAC_SHA512>(pieces, all, key.data(), key.size());

    // The two lengths serve as SipHash's key words; both hashers need the same pair.
    CSipHasher sip_split(key.size(), all.size()), sip_whole(key.size(), all.size());
    for (const auto& p : pieces) sip_split.Write(p.data(), p.size());
    sip_whole.Write(all.data(), all.size());
    assert(sip_split.Finalize() == sip_whole.Finalize());

    // Write takes the container here, not a pointer and a length, so CheckSplit does not fit.
    SHA3_256 split, whole;
    for (const auto& p : pieces) split.Write(p);
    whole.Write(all);
    unsigned char a[SHA3_256::OUTPUT_SIZE], b[SHA3_256::OUTPUT_SIZE];
    split.Finalize(a);
    whole.Finalize(b);
    assert(std::memcmp(a, b, sizeof(a)) == 0);

    // ChaCha20: pieces cut at block boundaries give the stream of one call.
    // An empty vector's data() may be null, which memcpy must never get.
    unsigned char ckey[32] = {0};
    // A longer key is cut to 32 bytes; a shorter one leaves the tail zero.
    std::copy_n(key.begin(), std::min<size_t>(key.size(), 32), ckey);
    ChaCha20 c1(ckey, 32), c2(ckey, 32);
    std::vector<uint8_t> s1(all.size()), s2(all.size());
    c1.Crypt(all.data(), s1.data(), all.size());
    // 300 bytes go as 128, 128 and 44: only the last call can end inside a 64-byte block.
    for (size_t pos = 0; pos < all.size(); pos += 128) {
        const size_t n = std::min<size_t>(128, all.size() - pos);
        c2.Crypt(all.data() + pos, s2.data() + pos, n);
    }
    assert(s1 == s2);
}
