/*
 * Encrypts fuzzed data under a fuzzed key and IV, checks the output length and the decrypted
 * bytes, then hands the same data to the decryptor as if it were ciphertext.
 */
#include <crypto/aes.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <cstring>
#include <vector>

FUZZ_TARGET(aes256_cbc)
{
    FuzzedDataProvider provider(buffer);
    auto key = provider.ConsumeBytes(AES256_KEYSIZE);
    auto iv = provider.ConsumeBytes(AES_BLOCKSIZE);
    // A short input yields fewer bytes than requested; resizing fills the rest with zeros, so the
    // ciphers get full-length key and IV buffers.
    key.resize(AES256_KEYSIZE);
    iv.resize(AES_BLOCKSIZE);
    const bool pad = provider.ConsumeBool();
    const std::vector<uint8_t> data = provider.ConsumeRandomLengthBytes(1024);
    const int size = int(data.size());

    // Round trip.
    std::vector<uint8_t> cipher(data.size() + AES_BLOCKSIZE);
    const int clen = AES256CBCEncrypt(key.data(), iv.data(), pad).Encrypt(data.data(), size, cipher.data());
    const AES256CBCDecrypt dec(key.data(), iv.data(), pad);
    if (size == 0 || (!pad && size % AES_BLOCKSIZE)) {
        assert(clen == 0);
    } else {
        // Padding adds 1 to 16 bytes, so 15 bytes of data give 16 but 16 give 32; without padding
        // the length stays the same.
        assert(clen == (pad ? (size / AES_BLOCKSIZE + 1) * AES_BLOCKSIZE : size));
        std::vector<uint8_t> back(clen);
        assert(dec.Decrypt(cipher.data(), clen, back.data()) == size);
        assert(std::memcmp(back.data(), data.data(), size) == 0);
    }

    // Arbitrary bytes as ciphertext: a result is 0 or leaves out at most one block of padding.
    std::vector<uint8_t> out(data.size());
    const int plen = dec.Decrypt(data.data(), size, out.data());
    if (size == 0 || size % AES_BLOCKSIZE) {
        assert(plen == 0);
    } else if (!pad) {
        assert(plen == size);
    } else {
        assert(plen == 0 || (plen >= size - AES_BLOCKSIZE && plen < size));
    }
}
