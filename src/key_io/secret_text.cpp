#include <key_io/secret_text.h>

#include <base58.h>
#include <extkey.h>
#include <support/cleanse.h>
#include <util/strencodings.h>

#include <algorithm>
#include <vector>

namespace {

/** The kind of key a Base58Check payload has the shape of, whatever its version
 *  bytes (one for a private key, four for an extended key). */
SecretTextKind PayloadKind(const std::vector<unsigned char>& data)
{
    if (data.size() == 33 || (data.size() == 34 && data.back() == 1)) return SecretTextKind::PRIVATE_KEY;
    // An extended key's key data: 0x00 and the secret, or a public key's 0x02/0x03.
    if (data.size() == 4 + ZLP32_EXTKEY_SIZE && data[4 + 41] == 0) return SecretTextKind::EXT_PRIVATE_KEY;
    return SecretTextKind::NONE;
}

bool IsExtPublicKeyPayload(const std::vector<unsigned char>& data)
{
    return data.size() == 4 + ZLP32_EXTKEY_SIZE && (data[4 + 41] == 2 || data[4 + 41] == 3);
}

} // namespace

SecretTextKind ClassifySecretText(const std::string& text)
{
    // The decoders skip surrounding white space, and a pasted key often has some.
    const size_t first = text.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) return SecretTextKind::NONE;
    const size_t size = text.find_last_not_of(" \t\n\v\f\r") + 1 - first;
    if (size == 64 && IsHex(text.substr(first, size))) {
        return SecretTextKind::RAW_PRIVATE_KEY_LENGTH;
    }
    if (!std::all_of(text.begin() + first, text.begin() + first + size, IsBase58Character)) {
        return SecretTextKind::NONE;
    }
    std::vector<unsigned char> data;
    SecretTextKind kind = SecretTextKind::NONE;
    bool ext_public = false;
    // Longer texts cannot hold a key's payload; the bound keeps a huge text cheap.
    if (size <= 120 && DecodeBase58Check(text, data, 4 + ZLP32_EXTKEY_SIZE)) {
        kind = PayloadKind(data);
        ext_public = IsExtPublicKeyPayload(data);
    }
    if (!data.empty()) memory_cleanse(data.data(), data.size());
    if (kind != SecretTextKind::NONE || ext_public) return kind;
    // A key with a character mistyped no longer decodes, but most of it is there.
    if (size == 51 || size == 52) return SecretTextKind::PRIVATE_KEY_LENGTH;
    if (size == 111 || size == 112) return SecretTextKind::EXT_PRIVATE_KEY_LENGTH;
    return SecretTextKind::NONE;
}

std::string SecretTextKindName(SecretTextKind kind)
{
    switch (kind) {
    case SecretTextKind::NONE: return "";
    case SecretTextKind::PRIVATE_KEY: return "a private key";
    case SecretTextKind::EXT_PRIVATE_KEY: return "an extended private key";
    case SecretTextKind::PRIVATE_KEY_LENGTH: return "the length of a private key";
    case SecretTextKind::EXT_PRIVATE_KEY_LENGTH: return "the length of an extended private key";
    case SecretTextKind::RAW_PRIVATE_KEY_LENGTH: return "the length of a raw private key (64 hex digits)";
    }
    return "";
}
