#include <crypto/pq/sphincs/sphincs.h>
#include <crypto/pq/sphincs128s.h>
#include <crypto/sha256.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>
#include <test/fuzz/signature_mutation.h>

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
    MutateSignedMessage(provider, pk, sig, msg);
    bool untouched = pk == g_pk && sig == g_sig && msg == g_msg;
    const bool ok = pq::SPHINCS128s::verify(sig.data(), sig.size(), msg.data(), msg.size(), pk.data());
    assert(ok == untouched);
}
