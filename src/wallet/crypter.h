#ifndef ZELNO_WALLET_CRYPTER_H
#define ZELNO_WALLET_CRYPTER_H

// Encryption of wallet secrets. A random 32-byte master key encrypts every private
// key; each copy of the master key is stored encrypted under a key derived from a
// passphrase by an iterated, salted SHA-512 chain. Key, IV and every decrypted
// secret live in locked memory that is wiped on release.

#include <serialize.h>
#include <support/allocators/secure.h>

#include <cstdint>
#include <vector>

class CKey;
class CPubKey;
class uint256;

namespace wallet {

static constexpr unsigned int CRYPTER_KEY_SIZE = 32;
static constexpr unsigned int CRYPTER_IV_SIZE = 16;
static constexpr unsigned int CRYPTER_SALT_SIZE = 8;
static constexpr unsigned int DEFAULT_DERIVE_ITERATIONS = 25000;

/** A passphrase: characters in locked, wiped memory. */
using SecurePassphrase = SecureString;

/** One passphrase-protected copy of the master key and how to derive its key.
 *  Stored as the value of an "mkey" record. */
class CMasterKey
{
public:
    std::vector<unsigned char> vchEncryptedKey;
    std::vector<unsigned char> vchSalt;
    //! 0: the SHA-512 chain, the only method there is.
    unsigned int nDerivationMethod{0};
    unsigned int nDeriveIterations{DEFAULT_DERIVE_ITERATIONS};
    //! Carried through storage, never interpreted.
    std::vector<unsigned char> vchOtherParameters;

    SERIALIZE_METHODS(CMasterKey, obj)
    {
        READWRITE(obj.vchEncryptedKey, obj.vchSalt, obj.nDerivationMethod, obj.nDeriveIterations, obj.vchOtherParameters);
    }
};

/** AES-256-CBC with PKCS#7 padding under a key and IV set directly or derived from
 *  a passphrase. A short-lived local object: never copied; it wipes key and IV when
 *  destroyed. Encrypt and Decrypt fail until a key is set. */
class CCrypter
{
public:
    CCrypter() : m_key(CRYPTER_KEY_SIZE, 0), m_iv(CRYPTER_IV_SIZE, 0) {}
    ~CCrypter();
    CCrypter(const CCrypter&) = delete;
    CCrypter& operator=(const CCrypter&) = delete;

    /** count SHA-512 rounds over passphrase || salt: key = D[0..32), IV = D[32..48).
     *  Returns 32, or 0 with nothing written when an output is null or count is 0. */
    int BytesToKeySHA512AES(const std::vector<unsigned char>& salt, const SecurePassphrase& passphrase, int count,
                            unsigned char* key, unsigned char* iv) const;

    /** Needs an 8-byte salt, a non-zero count and method 0. An unknown method
     *  leaves key and IV zeroed; a bad salt or count changes nothing. */
    bool SetKeyFromPassphrase(const SecurePassphrase& passphrase, const std::vector<unsigned char>& salt,
                              unsigned int iterations, unsigned int method);
    /** Needs exactly 32 key bytes and 16 IV bytes; otherwise keeps what was set. */
    bool SetKey(const SecureBytes& key, const std::vector<unsigned char>& iv);

    /** The ciphertext is the smallest multiple of 16 above the plaintext length. */
    bool Encrypt(const SecureBytes& plaintext, std::vector<unsigned char>& ciphertext) const;
    /** False for an empty or unaligned ciphertext and for bad padding. */
    bool Decrypt(const std::vector<unsigned char>& ciphertext, SecureBytes& plaintext) const;

    //! For tests: the installed key and IV.
    const SecureBytes& KeyForTest() const { return m_key; }
    const SecureBytes& IVForTest() const { return m_iv; }
    bool IsKeySet() const { return m_key_set; }

private:
    SecureBytes m_key;
    SecureBytes m_iv;
    bool m_key_set{false};
};

/** Encrypts a secret under the master key; the IV is the first 16 bytes of iv_source,
 *  a value bound to the protected key (its public key hash or its id). */
bool EncryptSecret(const SecureBytes& master_key, const SecureBytes& plaintext, const uint256& iv_source,
                   std::vector<unsigned char>& ciphertext);
bool DecryptSecret(const SecureBytes& master_key, const std::vector<unsigned char>& ciphertext,
                   const uint256& iv_source, SecureBytes& plaintext);
/** Decrypts a secp256k1 secret (IV from the public key's hash) and accepts it only
 *  when it is 32 bytes, a valid secret, and the key of pubkey. Needs the signing
 *  context and a verification handle. */
bool DecryptKey(const SecureBytes& master_key, const std::vector<unsigned char>& crypted_secret,
                const CPubKey& pubkey, CKey& key);

} // namespace wallet

#endif // ZELNO_WALLET_CRYPTER_H
