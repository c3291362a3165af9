/*
 * Times ECDSA signing, ECDSA and Schnorr verification and public child-key derivation through the
 * key classes, with direct libsecp256k1 counterparts for comparison. The benchmarks take their
 * inputs from one shared Setup, fetched before the timed loop so that key generation and the first
 * signatures stay out of the figures. The loops only read that Setup; whatever changes per
 * iteration, such as a counter or an output buffer, is local to the benchmark.
 */
#include <extkey.h>
#include <hash.h>
#include <key.h>
#include <pubkey.h>

#include "ecc_setup.h"

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <cstring>
#include <memory>
#include <vector>

// Each wrapper next to the same work done straight on libsecp256k1, to show what
// the wrapper costs on top of the library.

namespace {

struct Setup {
    secp256k1_context* lib;
    CKey key;
    CPubKey pub;
    uint256 hash;
    std::vector<unsigned char> der;
    unsigned char schnorr[64];
    CExtPubKey xpub;

    Setup()
    {
        // Has to come first: the key calls below need the signing context.
        EnsureECC();
        lib = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        // A compressed key, so pub is 33 bytes: a parity prefix and the x coordinate. The Schnorr
        // benchmarks rely on this layout when they read 32 bytes from pub.data() + 1.
        key.MakeNewKey(true);
        pub = key.GetPubKey();
        hash.data()[0] = 0x42;
        key.Sign(hash, der);
        key.SignSchnorr(hash, schnorr, nullptr, nullptr);
        CExtKey master;
        // The other 13 bytes are zero. A fixed seed gives the same xpub in every run, whereas key
        // is new each time.
        const unsigned char seed[16] = {1, 2, 3};
        master.SetSeed(seed, sizeof(seed));
        xpub = master.Neuter();
    }
};

// Built on first use, after every static object of the program exists.
Setup& S()
{
    static Setup setup;
    return setup;
}

void EcdsaSign(benchmark::State& state)
{
    Setup& s = S();
    std::vector<unsigned char> sig;
    for (auto _ : state) {
        // One signing attempt per iteration, which makes this the row to hold against
        // EcdsaSignLibrary.
        s.key.Sign(s.hash, sig, /*grind=*/false);
        benchmark::DoNotOptimize(sig.data());
    }
}

void EcdsaSignGrind(benchmark::State& state)
{
    Setup& s = S();
    std::vector<unsigned char> sig;
    uint32_t n = 0;
    uint256 hash = s.hash;
    for (auto _ : state) {
        // The counter fills bytes 4 to 7, starting at 1; the other bytes keep their values from
        // Setup.
        std::memcpy(hash.data() + 4, &++n, 4); // a new hash each time: grinding varies
        s.key.Sign(hash, sig);
        benchmark::DoNotOptimize(sig.data());
    }
}

void EcdsaSignLibrary(benchmark::State& state)
{
    Setup& s = S();
    // A randomised signing context, as ECC_Start makes it.
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    const unsigned char seed[32] = {7};
    // After an error the loop below runs no iterations, and control still reaches the destroy
    // call.
    if (!secp256k1_context_randomize(ctx, seed)) state.SkipWithError("no context");
    // Room for the longest DER signature: 2 header bytes plus two integers of 2 + 33 bytes each,
    // 72 in all.
    unsigned char der[72];
    for (auto _ : state) {
        secp256k1_ecdsa_signature sig;
        secp256k1_ecdsa_sign(ctx, &sig, s.hash.data(), s.key.data(), secp256k1_nonce_function_rfc6979, nullptr);
        // Both capacity and result: the serializer replaces it with the length written, so it must
        // be reset for each signature.
        size_t len = sizeof(der);
        secp256k1_ecdsa_signature_serialize_der(ctx, der, &len, &sig);
        benchmark::DoNotOptimize(der);
    }
    secp256k1_context_destroy(ctx);
}

void EcdsaVerify(benchmark::State& state)
{
    Setup& s = S();
    for (auto _ : state) benchmark::DoNotOptimize(s.pub.Verify(s.hash, s.der));
}

void EcdsaVerifyLibrary(benchmark::State& state)
{
    Setup& s = S();
    for (auto _ : state) {
        secp256k1_pubkey pubkey;
        secp256k1_ecdsa_signature sig;
        // Setup holds the key and signature in serialized form, so parsing both is part of the
        // measured work.
        bool ok = secp256k1_ec_pubkey_parse(s.lib, &pubkey, s.pub.data(), s.pub.size()) &&
                  secp256k1_ecdsa_signature_parse_der(s.lib, &sig, s.der.data(), s.der.size());
        // The library's verify accepts only the lower of the two possible S values, so a high S is
        // converted in place first.
        secp256k1_ecdsa_signature_normalize(s.lib, &sig, &sig);
        ok = ok && secp256k1_ecdsa_verify(s.lib, &sig, s.hash.data(), &pubkey);
        benchmark::DoNotOptimize(ok);
    }
}

void SchnorrVerify(benchmark::State& state)
{
    Setup& s = S();
    // Skips the parity prefix; an x-only key is the 32-byte x coordinate alone.
    const XOnlyPubKey xonly(Span<const unsigned char>(s.pub.data() + 1, 32));
    for (auto _ : state) benchmark::DoNotOptimize(xonly.VerifySchnorr(s.hash, s.schnorr));
}

void SchnorrVerifyLibrary(benchmark::State& state)
{
    Setup& s = S();
    for (auto _ : state) {
        secp256k1_xonly_pubkey xonly;
        const bool ok = secp256k1_xonly_pubkey_parse(s.lib, &xonly, s.pub.data() + 1) &&
                        secp256k1_schnorrsig_verify(s.lib, s.schnorr, s.hash.data(), 32, &xonly);
        benchmark::DoNotOptimize(ok);
    }
}

void PublicDerive(benchmark::State& state)
{
    Setup& s = S();
    CPubKey child;
    ChainCode cc;
    unsigned int n = 0;
    for (auto _ : state) {
        // The mask keeps the index below 0x80000000, where hardened derivation begins; that needs
        // the private key, which xpub lacks. After 0x7fffffff the index returns to 0.
        s.xpub.pubkey.Derive(child, cc, n++ & 0x7fffffff, s.xpub.chaincode);
        benchmark::DoNotOptimize(child.data());
    }
}

void PublicDeriveLibrary(benchmark::State& state)
{
    Setup& s = S();
    unsigned char child[33];
    unsigned int n = 0;
    for (auto _ : state) {
        unsigned char out[64];
        // The hash covers the chain code, the index and the parent key, passed as prefix byte and
        // x coordinate. The tweak below reads the first 32 bytes of out and adds that multiple of
        // the generator to the parent point.
        ZLP32Hash(s.xpub.chaincode, n++ & 0x7fffffff, s.xpub.pubkey[0], s.xpub.pubkey.data() + 1, out);
        secp256k1_pubkey pubkey;
        size_t len = sizeof(child);
        const bool ok = secp256k1_ec_pubkey_parse(s.lib, &pubkey, s.xpub.pubkey.data(), 33) &&
                        secp256k1_ec_pubkey_tweak_add(s.lib, &pubkey, out) &&
                        secp256k1_ec_pubkey_serialize(s.lib, child, &len, &pubkey, SECP256K1_EC_COMPRESSED);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(child);
    }
}

// The extended form adds the parent's fingerprint (a Hash160) to each step.
void ExtendedPublicDerive(benchmark::State& state)
{
    Setup& s = S();
    CExtPubKey child;
    unsigned int n = 0;
    for (auto _ : state) {
        s.xpub.Derive(child, n++ & 0x7fffffff);
        benchmark::DoNotOptimize(child.pubkey.data());
    }
}

} // namespace

BENCHMARK(EcdsaSign);
BENCHMARK(EcdsaSignLibrary);
BENCHMARK(EcdsaSignGrind);
BENCHMARK(EcdsaVerify);
BENCHMARK(EcdsaVerifyLibrary);
BENCHMARK(SchnorrVerify);
BENCHMARK(SchnorrVerifyLibrary);
BENCHMARK(PublicDerive);
BENCHMARK(PublicDeriveLibrary);
BENCHMARK(ExtendedPublicDerive);
