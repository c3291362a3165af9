#ifndef ZELNO_TEST_FUZZ_SIGNATURE_MUTATION_H
#define ZELNO_TEST_FUZZ_SIGNATURE_MUTATION_H

#include <test/fuzz/provider.h>

#include <cstdint>
#include <vector>

/** Turns a valid (public key, signature, message) into what the input asks for:
 *  bytes of the signature changed at chosen places, the signature cut or extended,
 *  a signature of raw input bytes of any length, or another public key (of the
 *  same size) and message. The caller compares with the originals to know whether
 *  anything changed. */
inline void MutateSignedMessage(FuzzedDataProvider& provider, std::vector<uint8_t>& pk, std::vector<uint8_t>& sig,
                                std::vector<uint8_t>& msg)
{
    const size_t sig_size = sig.size(), pk_size = pk.size();
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        for (int n = provider.ConsumeIntegralInRange<int>(1, 8); n > 0; --n) {
            const size_t pos = provider.ConsumeIntegralInRange<size_t>(0, sig_size - 1);
            sig[pos] ^= provider.ConsumeIntegral<uint8_t>();
        }
        break;
    case 1:
        sig.resize(provider.ConsumeIntegralInRange<size_t>(0, 2 * sig_size), provider.ConsumeIntegral<uint8_t>());
        break;
    case 2:
        sig = provider.ConsumeBytes(provider.ConsumeIntegralInRange<size_t>(0, sig_size + 2));
        break;
    case 3:
        pk = provider.ConsumeBytes(pk_size);
        pk.resize(pk_size);
        msg = provider.ConsumeRandomLengthBytes(64);
        break;
    }
}

#endif // ZELNO_TEST_FUZZ_SIGNATURE_MUTATION_H
