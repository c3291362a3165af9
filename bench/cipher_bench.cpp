/*
 * Measures padded AES-256-CBC in both directions and the ChaCha20 keystream, each at a small and a
 * large size. Ciphers are built before the timed loops, so key set-up is not part of the figures.
 */
#include <crypto/aes.h>
#include <crypto/chacha20.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

/** A wallet-sized record (a 32-byte secret) and a larger one. */
void AES256CBCEncryptPadded(benchmark::State& state)
{
    const unsigned char key[32] = {1}, iv[16] = {2};
    const std::vector<unsigned char> plain(state.range(0), 0x33);
    // Padding adds 1 to 16 bytes, a full block when the input is already a multiple of 16: 32
    // bytes become 48, and 4,096 become 4,112.
    std::vector<unsigned char> out(plain.size() + 16);
    const AES256CBCEncrypt enc(key, iv, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(enc.Encrypt(plain.data(), int(plain.size()), out.data()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

void AES256CBCDecryptPadded(benchmark::State& state)
{
    const unsigned char key[32] = {1}, iv[16] = {2};
    const std::vector<unsigned char> plain(state.range(0), 0x33);
    std::vector<unsigned char> cipher(plain.size() + 16), out(plain.size() + 16);
    // Cut to the length Encrypt returned, because Decrypt is given cipher.size() and finds the
    // padding in the last block.
    cipher.resize(AES256CBCEncrypt(key, iv, true).Encrypt(plain.data(), int(plain.size()), cipher.data()));
    const AES256CBCDecrypt dec(key, iv, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dec.Decrypt(cipher.data(), int(cipher.size()), out.data()));
    }
    // Counts plain bytes, not cipher bytes, so the rate compares directly with encryption.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

void ChaCha20Keystream(benchmark::State& state)
{
    const unsigned char key[32] = {3};
    ChaCha20 c(key, sizeof(key));
    std::vector<unsigned char> out(state.range(0));
    for (auto _ : state) {
        // The stream continues from call to call instead of starting over.
        c.Keystream(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

} // namespace

BENCHMARK(AES256CBCEncryptPadded)->Arg(32)->Arg(4096);
BENCHMARK(AES256CBCDecryptPadded)->Arg(32)->Arg(4096);
BENCHMARK(ChaCha20Keystream)->Arg(64)->Arg(1 << 20);
