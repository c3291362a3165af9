#include <i2p.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>
#include <util/strencodings.h>
#include <util/spanparsing.h>

#include <cassert>
#include <stdexcept>
#include <string>

// Any bridge reply parses; values either decode as I2P base64 that encodes back to
// them, or are refused with the decoder's error; secret values never show.
FUZZ_TARGET(i2p_sam_reply)
{
    FuzzedDataProvider provider(buffer);
    const std::string request = provider.ConsumeRandomLengthString(100);
    const std::string line = provider.ConsumeRemainingBytesAsString();

    const auto reply = i2p::sam::Session::Reply::Parse(request, line);
    assert(reply.full == line);
    assert(reply.request == request || reply.request == "SESSION CREATE ...");
    // Split returns views into its argument: keep the text alive past the loop header.
    const std::string shown = reply.Shown();
    for (const auto& span : spanparsing::Split(shown, ' ')) {
        const std::string word(span.begin(), span.end());
        for (const std::string secret : {"PRIV=", "DESTINATION="}) {
            if (word.rfind(secret, 0) == 0) assert(word == secret + "[redacted]");
        }
    }
    for (const auto& [key, value] : reply.keys) {
        try {
            const std::string got = reply.Get(key);
            assert(value && got == *value);
        } catch (const std::runtime_error&) {
            assert(!value);
        }
        if (!value) continue;
        try {
            const i2p::Binary bytes = i2p::DecodeI2PBase64(*value);
            assert(i2p::SwapBase64(EncodeBase64(bytes)) == *value);
            assert(i2p::DestBinToAddr(bytes).IsI2P());
        } catch (const std::runtime_error& e) {
            // what() ends at the first NUL of the quoted value.
            assert(std::string(e.what()) == std::string("Cannot decode Base64: \"" + *value + "\"").c_str());
        }
    }
}
