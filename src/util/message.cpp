/*
 * Signs text messages and verifies such signatures against an address. MessageSign and
 * MessageVerify both go through MessageHash, so they agree on the digest; verification needs no
 * public key, as it recovers one from the signature.
 */
#include <util/message.h>

#include <hash.h>
#include <key_io.h>
#include <pubkey.h>
#include <script/standard.h>
#include <util/strencodings.h>

#include <cassert>
#include <variant>
#include <vector>

// Part of each digest: changing it makes all earlier signatures fail to verify.
const std::string MESSAGE_MAGIC = "Zelno Signed Message:\n";

MessageVerificationResult MessageVerify(const std::string& address, const std::string& signature,
                                        const std::string& message)
{
    const CTxDestination destination = DecodeDestination(address);
    if (!IsValidDestination(destination)) return MessageVerificationResult::VERIFY_INVALID_ADDRESS;
    // Only a key hash can be compared with the recovered key below.
    if (!std::holds_alternative<PKHash>(destination)) return MessageVerificationResult::VERIFY_ADDRESS_NO_KEY;

    bool invalid = false;
    const std::string decoded = DecodeBase64(signature, &invalid);
    const std::vector<unsigned char> signature_bytes(decoded.begin(), decoded.end());
    if (invalid) return MessageVerificationResult::VERIFY_MALFORMED_SIGNATURE;

    CPubKey pubkey;
    if (!pubkey.RecoverCompact(MessageHash(message), signature_bytes)) {
        return MessageVerificationResult::VERIFY_PUBKEY_NOT_RECOVERED;
    }
    // Recovery alone proves little, since a signature over another message can still yield some
    // key. Only a match with the address's hash ties the signature to it.
    if (!(CTxDestination(PKHash(pubkey)) == destination)) return MessageVerificationResult::VERIFY_NOT_SIGNED;
    return MessageVerificationResult::VERIFY_OK;
}

bool MessageSign(const CKey& privkey, const std::string& message, std::string& signature)
{
    std::vector<unsigned char> signature_bytes;
    // Signs into a local buffer, so a failure leaves the caller's signature unchanged.
    if (!privkey.SignCompact(MessageHash(message), signature_bytes)) return false;
    signature = EncodeBase64(signature_bytes);
    return true;
}

uint256 MessageHash(const std::string& message)
{
    CHashWriter hasher(SER_GETHASH, 0);
    // Each string is serialized with its length first, so the boundary between prefix and message
    // is unambiguous.
    hasher << MESSAGE_MAGIC << message;
    return hasher.GetHash();
}

std::string SigningResultString(SigningResult res)
{
    switch (res) {
    case SigningResult::SIGN_OK:
        return "No error";
    case SigningResult::SIGN_NO_PRIVATE_KEY:
        return "Private key not available";
    case SigningResult::SIGN_FAILED:
        return "Sign failed";
    }
    assert(false);
    // Gives the function a return value when assertions are compiled out.
    return {};
}
