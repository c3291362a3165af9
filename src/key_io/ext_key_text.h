#ifndef ZELNO_KEY_IO_EXT_KEY_TEXT_H
#define ZELNO_KEY_IO_EXT_KEY_TEXT_H

// Why a text is no extended key of the selected network, in words that may be
// shown: they hold no part of the text or of what it decodes to.

#include <key_io.h>

#include <string>

/** kind is what the text was taken for: "extended private key" or "extended public
 *  key" when its version bytes are this network's, "key" otherwise; reason says
 *  what is wrong, and is empty when the text decodes under the rules as one of the
 *  two (DecodeExtKey, DecodeExtPubKey). */
struct ExtKeyTextFault {
    std::string kind;
    std::string reason;
};

ExtKeyTextFault DiagnoseExtKeyText(const std::string& str, ExtKeyRules rules = ExtKeyRules::STANDARD);

#endif // ZELNO_KEY_IO_EXT_KEY_TEXT_H
