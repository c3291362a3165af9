#ifndef ZELNO_CRYPTO_AES_H
#define ZELNO_CRYPTO_AES_H

#include <cstddef>
#include <cstdint>

// AES (FIPS 197) in constant time: no lookup tables and no branches or memory
// indices that depend on the key or the data. The state is bit-sliced: word j
// holds bit j of each of the 16 bytes (byte 4*c+r of a block is row r, column c).

struct AES_state {
    uint16_t slice[8];
};

/** Key schedules: one bit-sliced state per round key. */
struct AES128_ctx {
    AES_state rk[11];
};
struct AES192_ctx {
    AES_state rk[13];
};
struct AES256_ctx {
    AES_state rk[15];
};

void AES128_init(AES128_ctx* ctx, const unsigned char* key16);
void AES192_init(AES192_ctx* ctx, const unsigned char* key24);
void AES256_init(AES256_ctx* ctx, const unsigned char* key32);

// Each call processes `blocks` consecutive 16-byte blocks independently (ECB).
// Output comes first, input second; they may be the same memory.
void AES128_encrypt(const AES128_ctx* ctx, size_t blocks, unsigned char* cipher16, const unsigned char* plain16);
void AES128_decrypt(const AES128_ctx* ctx, size_t blocks, unsigned char* plain16, const unsigned char* cipher16);
void AES192_encrypt(const AES192_ctx* ctx, size_t blocks, unsigned char* cipher16, const unsigned char* plain16);
void AES192_decrypt(const AES192_ctx* ctx, size_t blocks, unsigned char* plain16, const unsigned char* cipher16);
void AES256_encrypt(const AES256_ctx* ctx, size_t blocks, unsigned char* cipher16, const unsigned char* plain16);
void AES256_decrypt(const AES256_ctx* ctx, size_t blocks, unsigned char* plain16, const unsigned char* cipher16);

static constexpr int AES_BLOCKSIZE = 16;
static constexpr int AES256_KEYSIZE = 32;

/** Single-block AES-256 encryption. The key schedule is wiped on destruction. */
class AES256Encrypt
{
private:
    AES256_ctx ctx;

public:
    explicit AES256Encrypt(const unsigned char key[32]);
    ~AES256Encrypt();
    AES256Encrypt(const AES256Encrypt&) = default;
    AES256Encrypt& operator=(const AES256Encrypt&) = default;
    void Encrypt(unsigned char ciphertext[16], const unsigned char plaintext[16]) const;
};

/** Single-block AES-256 decryption. The key schedule is wiped on destruction. */
class AES256Decrypt
{
private:
    AES256_ctx ctx;

public:
    explicit AES256Decrypt(const unsigned char key[32]);
    ~AES256Decrypt();
    AES256Decrypt(const AES256Decrypt&) = default;
    AES256Decrypt& operator=(const AES256Decrypt&) = default;
    void Decrypt(unsigned char plaintext[16], const unsigned char ciphertext[16]) const;
};

/** AES-256-CBC encryption with optional PKCS#7 padding. Every call starts from
 *  the IV given at construction (calls do not chain). Key schedule and IV are
 *  wiped on destruction. Usable from several threads at once. */
class AES256CBCEncrypt
{
public:
    AES256CBCEncrypt(const unsigned char key[AES256_KEYSIZE], const unsigned char ivIn[AES_BLOCKSIZE], bool padIn);
    ~AES256CBCEncrypt();
    /** Encrypts size bytes of data into out and returns the bytes written: size
     *  without padding, (size / 16 + 1) * 16 with it (out must have that room).
     *  Returns 0, writing nothing, when data or out is null, size is not positive,
     *  padding is off and size is not a multiple of 16, or the padded length
     *  would not fit an int. */
    int Encrypt(const unsigned char* data, int size, unsigned char* out) const;

private:
    const AES256Encrypt enc;
    const bool pad;
    unsigned char iv[AES_BLOCKSIZE];
};

/** AES-256-CBC decryption with optional PKCS#7 padding; the counterpart of
 *  AES256CBCEncrypt. Key schedule and IV are wiped on destruction. */
class AES256CBCDecrypt
{
public:
    AES256CBCDecrypt(const unsigned char key[AES256_KEYSIZE], const unsigned char ivIn[AES_BLOCKSIZE], bool padIn);
    ~AES256CBCDecrypt();
    /** Decrypts size bytes into out (room for size bytes) and returns the
     *  plaintext length. Returns 0 when data or out is null, size is not a
     *  positive multiple of 16, or (with padding) the padding is bad; the padding
     *  is checked in constant time. out holds the decrypted bytes, padding
     *  included, whenever size was acceptable. out may be the same memory as data. */
    int Decrypt(const unsigned char* data, int size, unsigned char* out) const;

private:
    const AES256Decrypt dec;
    const bool pad;
    unsigned char iv[AES_BLOCKSIZE];
};

#endif // ZELNO_CRYPTO_AES_H
