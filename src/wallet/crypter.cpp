/*
 * Encrypts and decrypts wallet secrets with AES-256-CBC. A CCrypter gets its key and IV either
 * from a passphrase, through repeated SHA-512, or directly, and Encrypt and Decrypt then work with
 * that stored pair. EncryptSecret and DecryptSecret build a local CCrypter from the master key and
 * an IV cut from iv_source, so both directions need the same iv_source. DecryptKey goes through
 * DecryptSecret and then checks the result against the public key.
 */
#include <wallet/crypter.h>

#include <crypto/aes.h>
#include <crypto/sha512.h>
#include <hash.h>
#include <key.h>
#include <pubkey.h>
#include <support/cleanse.h>
#include <uint256.h>

#include <cstring>

namespace wallet {

CCrypter::~CCrypter()
{
    memory_cleanse(m_key.data(), m_key.size());
    memory_cleanse(m_iv.data(), m_iv.size());
    m_key_set = false;
}

int CCrypter::BytesToKeySHA512AES(const std::vector<unsigned char>& salt, const SecurePassphrase& passphrase, int count,
                                  unsigned char* key, unsigned char* iv) const
{
    if (!key || !iv || count == 0) return 0;

    unsigned char buf[CSHA512::OUTPUT_SIZE];
    CSHA512 di;
    di.Write(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size());
    di.Write(salt.data(), salt.size());
    di.Finalize(buf);
    // The Finalize above was the first round, so this starts at 1: a count of 3 hashes three times
    // in all.
    for (int i = 1; i < count; ++i) {
        di.Reset().Write(buf, sizeof(buf)).Finalize(buf);
    }
    std::memcpy(key, buf, CRYPTER_KEY_SIZE);
    std::memcpy(iv, buf + CRYPTER_KEY_SIZE, CRYPTER_IV_SIZE);
    memory_cleanse(buf, sizeof(buf));
    return CRYPTER_KEY_SIZE;
}

bool CCrypter::SetKeyFromPassphrase(const SecurePassphrase& passphrase, const std::vector<unsigned char>& salt,
                                    unsigned int iterations, unsigned int method)
{
    if (iterations < 1 || salt.size() != CRYPTER_SALT_SIZE) return false;

    int produced = 0;
    // Any other method leaves produced at 0 and is turned down by the size test below.
    if (method == 0) {
        produced = BytesToKeySHA512AES(salt, passphrase, static_cast<int>(iterations), m_key.data(), m_iv.data());
    }
    if (produced != static_cast<int>(CRYPTER_KEY_SIZE)) {
        memory_cleanse(m_key.data(), m_key.size());
        memory_cleanse(m_iv.data(), m_iv.size());
        return false;
    }
    m_key_set = true;
    return true;
}

bool CCrypter::SetKey(const SecureBytes& key, const std::vector<unsigned char>& iv)
{
    // Both lengths are checked before either copy, so a rejected call cannot pair a new key with
    // an old IV, and the copies fit the buffers sized at construction.
    if (key.size() != CRYPTER_KEY_SIZE || iv.size() != CRYPTER_IV_SIZE) return false;
    std::memcpy(m_key.data(), key.data(), key.size());
    std::memcpy(m_iv.data(), iv.data(), iv.size());
    m_key_set = true;
    return true;
}

bool CCrypter::Encrypt(const SecureBytes& plaintext, std::vector<unsigned char>& ciphertext) const
{
    if (!m_key_set) return false;
    // Padding adds 1 to 16 bytes, so this is room enough: 20 bytes get 36 and use 32, while 32
    // bytes get 48 and use them all.
    ciphertext.resize(plaintext.size() + AES_BLOCKSIZE);
    AES256CBCEncrypt enc(m_key.data(), m_iv.data(), true);
    const int written = enc.Encrypt(plaintext.data(), static_cast<int>(plaintext.size()), ciphertext.data());
    if (written < static_cast<int>(plaintext.size())) return false;
    ciphertext.resize(written);
    return true;
}

bool CCrypter::Decrypt(const std::vector<unsigned char>& ciphertext, SecureBytes& plaintext) const
{
    if (!m_key_set) return false;
    plaintext.resize(ciphertext.size());
    AES256CBCDecrypt dec(m_key.data(), m_iv.data(), true);
    const int written = dec.Decrypt(ciphertext.data(), static_cast<int>(ciphertext.size()), plaintext.data());
    // plaintext still has the ciphertext's size here, so its content means nothing after a false
    // result.
    if (written == 0) return false;
    plaintext.resize(written);
    return true;
}

namespace {
bool KeyedCrypter(CCrypter& crypter, const SecureBytes& master_key, const uint256& iv_source)
{
    std::vector<unsigned char> iv(CRYPTER_IV_SIZE);
    std::memcpy(iv.data(), iv_source.begin(), CRYPTER_IV_SIZE);
    return crypter.SetKey(master_key, iv);
}
} // namespace

bool EncryptSecret(const SecureBytes& master_key, const SecureBytes& plaintext, const uint256& iv_source,
                   std::vector<unsigned char>& ciphertext)
{
    CCrypter crypter;
    if (!KeyedCrypter(crypter, master_key, iv_source)) return false;
    return crypter.Encrypt(plaintext, ciphertext);
}

bool DecryptSecret(const SecureBytes& master_key, const std::vector<unsigned char>& ciphertext,
                   const uint256& iv_source, SecureBytes& plaintext)
{
    CCrypter crypter;
    if (!KeyedCrypter(crypter, master_key, iv_source)) return false;
    return crypter.Decrypt(ciphertext, plaintext);
}

bool DecryptKey(const SecureBytes& master_key, const std::vector<unsigned char>& crypted_secret,
                const CPubKey& pubkey, CKey& key)
{
    SecureBytes secret;
    if (!DecryptSecret(master_key, crypted_secret, Hash(Span<const unsigned char>(pubkey.data(), pubkey.size())), secret)) {
        return false;
    }
    // SecureBytes wipes the secret when it goes, on every path.
    if (secret.size() != CRYPTER_KEY_SIZE) return false;
    // The 32 secret bytes do not say whether the public key is compressed, so that is taken from
    // pubkey.
    key.Set(secret.begin(), secret.end(), pubkey.IsCompressed());
    // A wrong master key can by chance yield valid padding, and a wrong IV garbles only the first
    // 16 bytes, so matching the public key is the deciding test. key has already been passed to
    // Set, so callers must not use it after false.
    return key.VerifyPubKey(pubkey);
}

} // namespace wallet
