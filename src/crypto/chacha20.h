#ifndef ZELNO_CRYPTO_CHACHA20_H
#define ZELNO_CRYPTO_CHACHA20_H

#include <cstddef>
#include <cstdint>

/** The ChaCha20 stream cipher (20 rounds) in its original 64-bit-nonce form:
 *  words 12-13 are a 64-bit block counter, words 14-15 a 64-bit nonce. This is
 *  not the 96-bit-nonce layout of RFC 8439. The state, key included, is wiped
 *  on destruction.
 *
 *  Every Keystream/Crypt call starts on a block boundary: the unused rest of a
 *  partial last block is discarded, and the counter advances by the number of
 *  blocks begun. */
class ChaCha20
{
private:
    uint32_t input[16];

public:
    /** All words zero; set a key before use. */
    ChaCha20();
    /** keylen is 16 or 32. Counter and nonce start at 0. */
    ChaCha20(const unsigned char* key, size_t keylen);
    ~ChaCha20();
    ChaCha20(const ChaCha20&) = default;
    ChaCha20& operator=(const ChaCha20&) = default;

    /** keylen is 16 or 32 (asserted); resets the counter and the nonce to 0. */
    void SetKey(const unsigned char* key, size_t keylen);
    /** Sets the 64-bit nonce; the counter is left alone. */
    void SetIV(uint64_t iv);
    /** Sets the block counter (a block index, not a byte offset). */
    void Seek(uint64_t pos);
    /** Writes the next `bytes` keystream bytes to c. */
    void Keystream(unsigned char* c, size_t bytes);
    /** c = m XOR keystream; m and c may be the same memory. */
    void Crypt(const unsigned char* m, unsigned char* c, size_t bytes);
};

#endif // ZELNO_CRYPTO_CHACHA20_H
