// What an error may say of a text a caller gave: a pasted private key is named,
// never repeated, as errors reach logs, consoles and screenshots.

#include <rpc/util.h>

#include <key_io/secret_text.h>
#include <rpc/protocol.h>

std::optional<std::string> WithheldText(const std::string& text, const std::string& wanted)
{
    const SecretTextKind kind = ClassifySecretText(text);
    if (kind == SecretTextKind::NONE) return std::nullopt;
    const std::string name = SecretTextKindName(kind);
    if (kind == SecretTextKind::PRIVATE_KEY_LENGTH || kind == SecretTextKind::EXT_PRIVATE_KEY_LENGTH ||
        kind == SecretTextKind::RAW_PRIVATE_KEY_LENGTH) {
        return "the text given is not " + wanted + " and has " + name + "; it is not repeated here";
    }
    return "the text given is " + name + ", which is never " + wanted + "; it is not repeated here";
}

std::string TextForError(const std::string& text, const std::string& wanted)
{
    return WithheldText(text, wanted).value_or(text);
}

std::string QuotedForError(const std::string& text, const std::string& wanted)
{
    const auto withheld = WithheldText(text, wanted);
    return withheld ? "(" + *withheld + ")" : "\"" + text + "\"";
}

UniValue InvalidAddressError(const std::string& text)
{
    return JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Zelno address: " + TextForError(text, "an address"));
}
