#ifndef ZELNO_UTIL_MESSAGE_H
#define ZELNO_UTIL_MESSAGE_H

#include <key.h>
#include <uint256.h>

#include <string>

// Signed messages: a compact recoverable ECDSA signature, in Base64, over the
// double SHA-256 of MESSAGE_MAGIC and the message (each with its CompactSize
// length). Verification recovers the key and compares it with a key-hash address
// of the selected network. Stateless; callable from any thread.

extern const std::string MESSAGE_MAGIC;

enum class MessageVerificationResult {
    VERIFY_INVALID_ADDRESS = 0,     //!< not a valid address of the selected network
    VERIFY_ADDRESS_NO_KEY = 1,      //!< valid, but not a key-hash address
    VERIFY_MALFORMED_SIGNATURE = 2, //!< the signature is not valid Base64
    VERIFY_PUBKEY_NOT_RECOVERED = 3,
    VERIFY_NOT_SIGNED = 4, //!< a key was recovered, but not the address's
    VERIFY_OK = 5,
};

enum class SigningResult {
    SIGN_OK = 0,
    SIGN_NO_PRIVATE_KEY = 1,
    SIGN_FAILED = 2,
};

MessageVerificationResult MessageVerify(const std::string& address, const std::string& signature,
                                        const std::string& message);

/** False (signature untouched) only for an invalid key. */
bool MessageSign(const CKey& privkey, const std::string& message, std::string& signature);

uint256 MessageHash(const std::string& message);

/** "No error", "Private key not available" or "Sign failed". */
std::string SigningResultString(SigningResult res);

#endif // ZELNO_UTIL_MESSAGE_H
