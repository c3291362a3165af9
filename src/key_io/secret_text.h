#ifndef ZELNO_KEY_IO_SECRET_TEXT_H
#define ZELNO_KEY_IO_SECRET_TEXT_H

// Whether a text a caller gave may be a private key, so that a message about it
// can decline to repeat it. Judged for every network, since a key of another
// network is as secret; nothing of the text is kept. Judged by the decoded
// payload's shape alone, so it needs no elliptic-curve context.

#include <string>

enum class SecretTextKind {
    NONE,                   //!< may be repeated (an extended public key among them)
    PRIVATE_KEY,            //!< decodes as a private key in wallet import format
    EXT_PRIVATE_KEY,        //!< decodes as an extended private key
    PRIVATE_KEY_LENGTH,     //!< Base58 text of the length of a private key (51 or 52 characters)
    EXT_PRIVATE_KEY_LENGTH, //!< Base58 text of the length of an extended private key (111 or 112)
    RAW_PRIVATE_KEY_LENGTH, //!< 64 hex digits: a raw private key's length, as of a hash and an x-only public key
};

/** Surrounding white space is skipped, as the decoders skip it. 64 hex digits
 *  are RAW_PRIVATE_KEY_LENGTH: a caller who wants a hash or an x-only public key
 *  takes them as such and never names them; one who wants an address or a full
 *  public key withholds them. Any other character outside Base58 makes the text
 *  NONE. */
SecretTextKind ClassifySecretText(const std::string& text);

/** "a private key", "an extended private key", "the length of a private key",
 *  "the length of an extended private key" or "the length of a raw private key
 *  (64 hex digits)"; empty for NONE. */
std::string SecretTextKindName(SecretTextKind kind);

#endif // ZELNO_KEY_IO_SECRET_TEXT_H
