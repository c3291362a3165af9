// Decoders of key material from outside: 74-byte extended keys, public keys as
// serialized, and a running MuHash3072 set as serialized. Whatever decodes must
// encode back to the bytes it came from and stay usable.
#include <chainparams.h>
#include <chainparamsbase.h>
#include <crypto/common.h>
#include <crypto/muhash.h>
#include <extkey.h>
#include <key.h>
#include <key_io.h>
#include <pubkey.h>
#include <streams.h>
#include <uint256.h>
#include <version.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <ios>
#include <optional>
#include <vector>

namespace {

void StartSigning()
{
    ECC_Start();
    static ECCVerifyHandle handle;
}

void StartSigningOnMain()
{
    StartSigning();
    SelectParams(CBaseChainParams::MAIN);
}

/** The first 74 bytes of buffer, zero-filled when it is shorter. */
std::vector<unsigned char> ExtKeyCode(FuzzBufferType buffer)
{
    std::vector<unsigned char> code(ZLP32_EXTKEY_SIZE, 0);
    std::copy_n(buffer.begin(), std::min<size_t>(buffer.size(), code.size()), code.begin());
    return code;
}

} // namespace

// 74 bytes of an extended key, then child numbers of a path (4 bytes each,
// big-endian; the top bit asks for a hardened child).
FUZZ_TARGET_INIT(extended_key_decode, StartSigningOnMain)
{
    const std::vector<unsigned char> code = ExtKeyCode(buffer);
    uint32_t child = 0;
    for (size_t i = ZLP32_EXTKEY_SIZE; i < std::min<size_t>(buffer.size(), ZLP32_EXTKEY_SIZE + 4); ++i) child = child << 8 | buffer[i];

    CExtPubKey xpub;
    xpub.Decode(code.data());
    if (xpub.pubkey.IsValid()) {
        unsigned char again[ZLP32_EXTKEY_SIZE];
        xpub.Encode(again);
        assert(std::memcmp(again, code.data(), sizeof(again)) == 0);
        // Only a point on the curve may be derived from.
        if (xpub.pubkey.IsFullyValid()) {
            CExtPubKey out;
            if (xpub.Derive(out, child & 0x7fffffff)) assert(out.pubkey.IsFullyValid());
        }
    }

    CExtKey xprv;
    xprv.Decode(code.data());
    if (xprv.key.IsValid()) {
        // The byte before the secret is not read; it is written as zero.
        unsigned char again[ZLP32_EXTKEY_SIZE];
        xprv.Encode(again);
        std::vector<unsigned char> expected = code;
        expected[41] = 0;
        assert(std::memcmp(again, expected.data(), sizeof(again)) == 0);
        const CExtPubKey neutered = xprv.Neuter();
        assert(neutered.pubkey.IsFullyValid());
        CExtKey child_key;
        CExtPubKey child_pub;
        const bool priv_ok = xprv.Derive(child_key, child & 0x7fffffff);
        const bool pub_ok = neutered.Derive(child_pub, child & 0x7fffffff);
        // Normal derivation gives the same child on both sides.
        assert(priv_ok == pub_ok);
        if (priv_ok) assert(child_key.Neuter() == child_pub);
        // A hardened child has only the private side; it records its index and depth.
        CExtKey hardened;
        if (xprv.Derive(hardened, child | 0x80000000)) {
            assert(hardened.nChild == (child | 0x80000000));
            assert(hardened.nDepth == static_cast<unsigned char>(xprv.nDepth + 1));
            assert(hardened.Neuter().pubkey.IsFullyValid());
        }

        // Down the path, the public side follows every normal step, the parent
        // fingerprint names the parent, and each key reads back from its text.
        CExtKey key = xprv;
        std::optional<CExtPubKey> pub = neutered;
        for (size_t at = ZLP32_EXTKEY_SIZE; at + 4 <= buffer.size() && at < ZLP32_EXTKEY_SIZE + 4 * 8; at += 4) {
            const uint32_t step = uint32_t{buffer[at]} << 24 | uint32_t{buffer[at + 1]} << 16 |
                                  uint32_t{buffer[at + 2]} << 8 | uint32_t{buffer[at + 3]};
            CExtKey next;
            if (!key.Derive(next, step)) break;
            const CKeyID parent = key.key.GetPubKey().GetID();
            assert(std::memcmp(next.vchFingerprint, parent.begin(), 4) == 0);
            if (step & 0x80000000) {
                pub.reset();
            } else if (pub) {
                CExtPubKey next_pub;
                assert(pub->Derive(next_pub, step));
                assert(next.Neuter() == next_pub);
                pub = next_pub;
            }
            // Every key reads back as written; under the standard's rules too,
            // except a depth wrapped to 0 under its parent's fingerprint.
            assert(DecodeExtKey(EncodeExtKey(next), nullptr, ExtKeyRules::STORED) == next);
            assert(DecodeExtPubKey(EncodeExtPubKey(next.Neuter()), nullptr, ExtKeyRules::STORED) == next.Neuter());
            const bool wrapped = next.nDepth == 0 && (ReadBE32(next.vchFingerprint) != 0 || next.nChild != 0);
            assert((DecodeExtKey(EncodeExtKey(next)) == next) != wrapped);
            assert((DecodeExtPubKey(EncodeExtPubKey(next.Neuter())) == next.Neuter()) != wrapped);
            key = next;
        }
    }
}

FUZZ_TARGET_INIT(pubkey_deserialize, StartSigning)
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_NETWORK, PROTOCOL_VERSION);
    CPubKey key;
    try {
        ss >> key;
    } catch (const std::ios_base::failure&) {
        return;
    }
    if (!key.IsValid()) return;
    CDataStream again(SER_NETWORK, PROTOCOL_VERSION);
    again << key;
    const size_t used = buffer.size() - ss.size();
    assert(again.size() == used);
    assert(std::memcmp(again.data(), buffer.data(), used) == 0);
    // A point on the curve decompresses to a point on the curve.
    if (key.IsFullyValid()) {
        CPubKey full = key;
        assert(full.Decompress());
        assert(full.IsFullyValid() && !full.IsCompressed());
    }
}

namespace {
/** Whether a serialized 3072-bit number is 0 modulo 2^3072 - 1103717: it is 0 or
 *  the modulus itself, the only multiples below 2^3072. */
bool IsZeroModulo(std::span<const unsigned char> number)
{
    static const std::vector<unsigned char> modulus = [] {
        std::vector<unsigned char> m(384, 0xff);
        m[0] = 0x9b; // 2^3072 - 1 - 1103716, little-endian
        m[1] = 0x28;
        m[2] = 0xef;
        return m;
    }();
    return std::all_of(number.begin(), number.end(), [](unsigned char b) { return b == 0; }) ||
           std::equal(number.begin(), number.end(), modulus.begin(), modulus.end());
}
} // namespace

// Two running sets as serialized (numerator, then denominator, 384 bytes each),
// then an element.
FUZZ_TARGET(muhash_deserialize)
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_STORAGE, CLIENT_VERSION);
    MuHash3072 set;
    try {
        ss >> set;
    } catch (const std::ios_base::failure&) {
        return;
    }
    // The state round-trips as it was read, even a numerator or denominator of
    // zero or past the modulus.
    CDataStream again(SER_STORAGE, CLIENT_VERSION);
    again << set;
    assert(again.size() == buffer.size() - ss.size());
    assert(std::memcmp(again.data(), buffer.data(), again.size()) == 0);
    const std::vector<unsigned char> first(buffer.begin(), buffer.begin() + again.size());

    MuHash3072 other;
    bool have_other = true;
    try {
        ss >> other;
    } catch (const std::ios_base::failure&) {
        have_other = false;
    }
    const size_t read = buffer.size() - ss.size();
    const std::vector<unsigned char> element(buffer.begin() + read, buffer.begin() + std::min(buffer.size(), read + 32));

    uint256 a;
    MuHash3072 copy = set;
    copy.Finalize(a);
    // An insertion and its removal leave the digest alone, in either order.
    uint256 c;
    MuHash3072 in_out = set;
    in_out.Insert(element).Remove(element);
    in_out.Finalize(c);
    assert(c == a);
    MuHash3072 out_in = set;
    out_in.Remove(element).Insert(element);
    out_in.Finalize(c);
    assert(c == a);
    if (!have_other) return;

    // Combining sets does not depend on the order.
    MuHash3072 ab = set, ba = other;
    ab *= other;
    ba *= set;
    uint256 d_ab, d_ba;
    ab.Finalize(d_ab);
    ba.Finalize(d_ba);
    assert(d_ab == d_ba);
    // Dividing by a set undoes multiplying by it, unless one of its halves is
    // zero modulo the prime (then there is nothing to undo).
    const std::span<const unsigned char> second(buffer.data() + first.size(), read - first.size());
    if (IsZeroModulo(second.first(384)) || IsZeroModulo(second.subspan(384))) return;
    MuHash3072 undone = set;
    undone *= other;
    undone /= other;
    uint256 d;
    undone.Finalize(d);
    assert(d == a);
}
