/*
 * Puts a raw-pointer ML-DSA-65 interface over the span-based mldsa functions. The fixed lengths
 * are attached to the bare pointers here, so a caller's shorter buffer would go unnoticed. Both
 * ways of making a key pair end in crypto_sign_keypair_from_seed, and both ways of signing draw a
 * random value, sign, wipe it and then report the length. A prepared key is built once by its
 * object, only read while signing and wiped on destruction.
 */
#include <crypto/pq/mldsa65.h>

#include <crypto/pq/mldsa/mldsa.h>
#include <crypto/pq/randombytes.h>
#include <support/cleanse.h>

namespace pq {

// Callers size their buffers by the class constants while mldsa works with its own, so a
// difference has to stop the build.
static_assert(MLDSA65::PUBLIC_KEY_SIZE == mldsa::PUBLIC_KEY_BYTES);
static_assert(MLDSA65::SECRET_KEY_SIZE == mldsa::SECRET_KEY_BYTES);
static_assert(MLDSA65::SIGNATURE_SIZE == mldsa::SIGNATURE_BYTES);
static_assert(MLDSA65::SEED_SIZE == mldsa::SEED_BYTES);

int crypto_sign_keypair_from_seed(unsigned char* pk, unsigned char* sk, const unsigned char* seed)
{
    mldsa::KeyGenInternal({pk, MLDSA65::PUBLIC_KEY_SIZE}, {sk, MLDSA65::SECRET_KEY_SIZE}, {seed, MLDSA65::SEED_SIZE});
    return 0;
}

bool MLDSA65::keygen(unsigned char* pk, unsigned char* sk)
{
    unsigned char seed[SEED_SIZE];
    randombytes(seed, sizeof(seed));
    const int ret = crypto_sign_keypair_from_seed(pk, sk, seed);
    // The seed alone recreates the secret key, so its stack copy must not outlive the call.
    memory_cleanse(seed, sizeof(seed));
    return ret == 0;
}

bool MLDSA65::keygen_from_seed(unsigned char* pk, unsigned char* sk, const unsigned char* seed)
{
    return crypto_sign_keypair_from_seed(pk, sk, seed) == 0;
}

bool MLDSA65::sign(unsigned char* sig, uint64_t* siglen, const unsigned char* msg, size_t msglen, const unsigned char* sk)
{
    unsigned char rnd[mldsa::RND_BYTES];
    randombytes(rnd, sizeof(rnd));
    const bool ok = mldsa::Sign({sig, SIGNATURE_SIZE}, {sk, SECRET_KEY_SIZE}, {msg, msglen}, {}, rnd);
    memory_cleanse(rnd, sizeof(rnd));
    *siglen = ok ? SIGNATURE_SIZE : 0;
    return ok;
}

MLDSA65SigningKey::MLDSA65SigningKey(const unsigned char* sk)
{
    mldsa::PrepareSigningKey(m_key, {sk, MLDSA65::SECRET_KEY_SIZE});
}

MLDSA65SigningKey::~MLDSA65SigningKey() { mldsa::WipeSigningKey(m_key); }

bool MLDSA65SigningKey::sign(unsigned char* sig, uint64_t* siglen, const unsigned char* msg, size_t msglen) const
{
    unsigned char rnd[mldsa::RND_BYTES];
    randombytes(rnd, sizeof(rnd));
    const bool ok = mldsa::SignPrepared({sig, MLDSA65::SIGNATURE_SIZE}, m_key, {msg, msglen}, {}, rnd);
    memory_cleanse(rnd, sizeof(rnd));
    *siglen = ok ? MLDSA65::SIGNATURE_SIZE : 0;
    return ok;
}

bool MLDSA65::verify(const unsigned char* sig, size_t siglen, const unsigned char* msg, size_t msglen, const unsigned char* pk)
{
    // siglen is passed on unchanged so that mldsa::Verify sees the real length; pk gets its fixed
    // size.
    return mldsa::Verify({pk, PUBLIC_KEY_SIZE}, {msg, msglen}, {sig, siglen}, {});
}

} // namespace pq
