/*
 * Wraps the span-based SPHINCS+ functions in a raw-pointer interface, fixing the buffer lengths
 * and drawing the randomness for fresh keys and signatures.
 */
#include <crypto/pq/sphincs128s.h>

#include <crypto/pq/randombytes.h>
#include <crypto/pq/sphincs/sphincs.h>
#include <support/cleanse.h>

namespace pq {

// The spans below are built from the class's own sizes, so a mismatch with the parameters has to
// stop the build.
static_assert(SPHINCS128s::PUBLIC_KEY_SIZE == sphincs::PUBLIC_KEY_BYTES);
static_assert(SPHINCS128s::SECRET_KEY_SIZE == sphincs::SECRET_KEY_BYTES);
static_assert(SPHINCS128s::SIGNATURE_SIZE == sphincs::SIGNATURE_BYTES);
static_assert(SPHINCS128s::SEED_SIZE == sphincs::SEED_BYTES);

bool SPHINCS128s::keygen(unsigned char* pk, unsigned char* sk)
{
    unsigned char seed[SEED_SIZE];
    randombytes(seed, sizeof(seed));
    sphincs::SeedKeyPair({pk, PUBLIC_KEY_SIZE}, {sk, SECRET_KEY_SIZE}, seed);
    // The seed contains the secret SK.seed and SK.prf, so its stack copy is wiped.
    memory_cleanse(seed, sizeof(seed));
    return true;
}

bool SPHINCS128s::keygen_from_seed(unsigned char* pk, unsigned char* sk, const unsigned char* seed)
{
    sphincs::SeedKeyPair({pk, PUBLIC_KEY_SIZE}, {sk, SECRET_KEY_SIZE}, {seed, SEED_SIZE});
    return true;
}

bool SPHINCS128s::sign(unsigned char* sig, uint64_t* siglen, const unsigned char* msg, size_t msglen, const unsigned char* sk)
{
    unsigned char optrand[sphincs::N];
    randombytes(optrand, sizeof(optrand));
    sphincs::Sign({sig, SIGNATURE_SIZE}, {msg, msglen}, {sk, SECRET_KEY_SIZE}, optrand);
    memory_cleanse(optrand, sizeof(optrand));
    *siglen = SIGNATURE_SIZE;
    return true;
}

bool SPHINCS128s::verify(const unsigned char* sig, size_t siglen, const unsigned char* msg, size_t msglen, const unsigned char* pk)
{
    // siglen is passed on as given, not replaced by SIGNATURE_SIZE, so that Verify can reject a
    // wrong length.
    return sphincs::Verify({sig, siglen}, {msg, msglen}, {pk, PUBLIC_KEY_SIZE});
}

} // namespace pq
