#include <crypto/pq/mldsa/mldsa.h>
#include <crypto/pq/mldsa65.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>
#include <test/fuzz/signature_mutation.h>

#include <cassert>
#include <vector>

// ML-DSA-65 verification of arbitrary or mutated signatures, keys, contexts and
// lengths: it must never read outside its inputs, and must accept the untouched
// signature only. The wrapper must agree with the pure interface with an empty context.
namespace {
std::vector<unsigned char> g_pk(pq::MLDSA65::PUBLIC_KEY_SIZE), g_sig(pq::MLDSA65::SIGNATURE_SIZE);
const std::vector<unsigned char> g_msg{'f', 'u', 'z', 'z'};

void InitMLDSA65()
{
    std::vector<unsigned char> sk(pq::MLDSA65::SECRET_KEY_SIZE), seed(32, 0x11), rnd(32, 0);
    pq::MLDSA65::keygen_from_seed(g_pk.data(), sk.data(), seed.data());
    pq::mldsa::Sign(g_sig, sk, g_msg, {}, rnd);
}
} // namespace

FUZZ_TARGET_INIT(mldsa65_verify, InitMLDSA65)
{
    FuzzedDataProvider provider(buffer);
    std::vector<unsigned char> pk = g_pk, sig = g_sig, msg = g_msg, ctx;
    MutateSignedMessage(provider, pk, sig, msg);
    bool untouched = pk == g_pk && sig == g_sig && msg == g_msg;
    if (provider.ConsumeBool()) {
        ctx = provider.ConsumeRandomLengthBytes(300);
        untouched &= ctx.empty();
    }
    const bool ok = pq::mldsa::Verify(pk, msg, sig, ctx);
    assert(ok == untouched);
    if (ctx.empty()) assert(ok == pq::MLDSA65::verify(sig.data(), sig.size(), msg.data(), msg.size(), pk.data()));
}
