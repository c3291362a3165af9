/*
 * Runs arbitrary text through the decoders of addresses and keys and, cut in three, through
 * message verification, with one setup for both targets.
 */
#include <chainparams.h>
#include <key.h>
#include <key_io.h>
#include <pubkey.h>
#include <test/fuzz/fuzz.h>
#include <util/message.h>

#include <cassert>
#include <string>

namespace {
void InitKeyIo()
{
    // Static, so the verification context outlives this function and serves every later input.
    static ECCVerifyHandle handle;
    ECC_Start();
    SelectParams("main");
}
} // namespace

// Each decoder gives the invalid result or something that encodes back and decodes
// to the same value.
FUZZ_TARGET_INIT(key_io_decode, InitKeyIo)
{
    const std::string text(buffer.begin(), buffer.end());
    std::string error;
    const CTxDestination dest = DecodeDestination(text, error);
    // The error text must be empty exactly when the destination is valid: a refusal without a
    // message fails too.
    assert(IsValidDestination(dest) == error.empty());
    if (IsValidDestination(dest)) assert(DecodeDestination(EncodeDestination(dest)) == dest);

    const CKey key = DecodeSecret(text);
    if (key.IsValid()) assert(DecodeSecret(EncodeSecret(key)) == key);

    const CExtKey ext = DecodeExtKey(text);
    if (ext.key.IsValid()) assert(DecodeExtKey(EncodeExtKey(ext)) == ext);

    const CExtPubKey extpub = DecodeExtPubKey(text);
    if (extpub.pubkey.IsValid()) assert(DecodeExtPubKey(EncodeExtPubKey(extpub)) == extpub);
}

FUZZ_TARGET_INIT(message_verify, InitKeyIo)
{
    const std::string all(buffer.begin(), buffer.end());
    // Ten bytes give a = 3 and b = 6, so pieces of 3, 3 and 4; empty input gives three empty
    // strings.
    const size_t a = all.size() / 3, b = 2 * all.size() / 3;
    const auto result = MessageVerify(all.substr(0, a), all.substr(a, b - a), all.substr(b));
    // A result value added past 5 would trip this bound.
    assert(static_cast<int>(result) >= 0 && static_cast<int>(result) <= 5);
}
