#include <pubkey.h>

#include <test/fuzz/fuzz.h>

#include <secp256k1.h>

#include <cassert>
#include <cstring>
#include <vector>

namespace {

void Compact(const secp256k1_ecdsa_signature& sig, unsigned char out[64])
{
    secp256k1_ecdsa_signature_serialize_compact(secp256k1_context_static, out, &sig);
}

} // namespace

// The lax reader accepts every strict DER signature, with the same value when both
// integers are in range, and whatever it reads re-encodes strictly and reads back
// unchanged.
FUZZ_TARGET_INIT(ecdsa_der_lax, [] { static ECCVerifyHandle handle; })
{
    const secp256k1_context* ctx = secp256k1_context_static;
    secp256k1_ecdsa_signature lax;
    const int result = ecdsa_signature_parse_der_lax(ctx, &lax, buffer.data(), buffer.size());
    assert(result == 0 || result == 1);
    unsigned char lax_compact[64];
    Compact(lax, lax_compact);

    secp256k1_ecdsa_signature strict;
    static const unsigned char nothing = 0; // the library wants a pointer even for no bytes
    const unsigned char* data = buffer.empty() ? &nothing : buffer.data();
    if (secp256k1_ecdsa_signature_parse_der(ctx, &strict, data, buffer.size())) {
        assert(result == 1);
        // The strict reader turns a negative or too large integer into zero on its
        // own; the lax one reads the bytes as unsigned and zeroes both. Values agree
        // whenever the strict reader kept both.
        unsigned char strict_compact[64];
        Compact(strict, strict_compact);
        static const unsigned char zero[32] = {};
        if (std::memcmp(strict_compact, zero, 32) != 0 && std::memcmp(strict_compact + 32, zero, 32) != 0) {
            assert(std::memcmp(lax_compact, strict_compact, 64) == 0);
        }
    }

    const std::vector<unsigned char> input(buffer.begin(), buffer.end());
    const bool low_s = CPubKey::CheckLowS(input);
    if (result == 0) {
        assert(!low_s);
        return;
    }
    unsigned char der[CPubKey::SIGNATURE_SIZE];
    size_t len = sizeof(der);
    assert(secp256k1_ecdsa_signature_serialize_der(ctx, der, &len, &lax));
    secp256k1_ecdsa_signature again;
    assert(secp256k1_ecdsa_signature_parse_der(ctx, &again, der, len));
    assert(ecdsa_signature_parse_der_lax(ctx, &again, der, len) == 1);
    unsigned char again_compact[64];
    Compact(again, again_compact);
    assert(std::memcmp(lax_compact, again_compact, 64) == 0);
    assert(CPubKey::CheckLowS(std::vector<unsigned char>(der, der + len)) == low_s);
}
