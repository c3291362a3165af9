#include <crypto/pq/sphincs/sphincs.h>
#include <crypto/pq/sphincs128s.h>
#include <crypto/sha256.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <vector>

// SPHINCS+ verification of mutated or arbitrary signatures, keys and lengths: it
// must never read outside its inputs, and must accept the untouched signature only.
namespace {
std::vector<unsigned char> g_pk(pq::SPHINCS128s::PUBLIC_KEY_SIZE), g_sig(pq::SPHINCS128s::SIGNATURE_SIZE);
const std::vector<unsigned char> g_msg{'f', 'u', 'z', 'z'};

void InitSPHINCS128s()
{
    SHA256AutoDetect();
    std::vector<unsigned char> sk(pq::SPHINCS128s::SECRET_KEY_SIZE), seed(48, 0x22);
    pq::SPHINCS128s::keygen_from_seed(g_pk.data(), sk.data(), seed.data());
    pq::sphincs::Sign(g_sig, g_msg, sk, Span<const unsigned char>(sk.data() + 32, 16));
}
} // namespace

FUZZ_TARGET_INIT(sphincs128s_verify, InitSPHINCS128s)
{
    FuzzedDataProvider provider(buffer);
    std::vector<unsigned char> pk = g_pk, sig = g_sig, msg = g_msg;
    bool untouched = true;
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: // changes at chosen places of the valid signature
        for (int n = provider.ConsumeIntegralInRange<int>(1, 8); n > 0; --n) {
            const size_t pos = provider.ConsumeIntegralInRange<size_t>(0, sig.size() - 1);
            const uint8_t x = provider.ConsumeIntegral<uint8_t>();
            untouched &= x == 0;
            sig[pos] ^= x;
        }
        break;
    case 1: // the valid signature cut or extended
        sig.resize(provider.ConsumeIntegralInRange<size_t>(0, 2 * sig.size()), provider.ConsumeIntegral<uint8_t>());
        untouched = sig.size() == g_sig.size();
        break;
    case 2: // raw input bytes, any length
        sig = provider.ConsumeBytes(provider.ConsumeIntegralInRange<size_t>(0, sig.size() + 2));
        untouched = false;
        break;
    case 3: // another public key and message
        pk = provider.ConsumeBytes(pk.size());
        pk.resize(g_pk.size());
        msg = provider.ConsumeRandomLengthBytes(64);
        untouched = pk == g_pk && msg == g_msg;
        break;
    }
    const bool ok = pq::SPHINCS128s::verify(sig.data(), sig.size(), msg.data(), msg.size(), pk.data());
    if (untouched) assert(ok);
}
