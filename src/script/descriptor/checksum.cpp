#include <script/descriptor.h>
#include <script/descriptor/checksum.h>

#include <key_io/secret_text.h>
#include <util/spanparsing.h>
#include <util/strprintf.h>

#include <cstdint>
#include <vector>

namespace {

// The 95 characters a descriptor may hold, in three groups of 32: a character's
// position gives its symbol (low 5 bits) and its group (the rest), so that the
// characters people write most are told apart by the symbol alone.
const std::string INPUT_CHARSET = "0123456789()[],'/*abcdefgh@:$%{}"
                                  "IJKLMNOPQRSTUVWXYZ&+-.;<=>?!^_|~"
                                  "ijklmnopqrstuvwxyzABCDEFGH`#\"\\ ";

const std::string CHECKSUM_CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

uint64_t PolyMod(uint64_t c, int val)
{
    const uint8_t c0 = c >> 35;
    c = ((c & 0x7ffffffffULL) << 5) ^ static_cast<uint64_t>(val);
    if (c0 & 1) c ^= 0xf5dee51989ULL;
    if (c0 & 2) c ^= 0xa9fdca3312ULL;
    if (c0 & 4) c ^= 0x1bab10e32dULL;
    if (c0 & 8) c ^= 0x3706b1677aULL;
    if (c0 & 16) c ^= 0x644d626ffdULL;
    return c;
}

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/** Whether a word of text (a run of letters and digits between the language's
 *  punctuation, so a hex key is one word) is a private key or has the length of
 *  one. 64 hex digits are an x-only public key here: the language takes private
 *  keys in no other form than Base58. */
bool HoldsPrivateKeyText(Span<const char> text)
{
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && IsAsciiAlnum(text[i])) continue;
        const SecretTextKind kind =
            i > start ? ClassifySecretText(std::string(text.begin() + start, text.begin() + i)) : SecretTextKind::NONE;
        if (kind != SecretTextKind::NONE && kind != SecretTextKind::RAW_PRIVATE_KEY_LENGTH) {
            return true;
        }
        start = i + 1;
    }
    return false;
}

} // namespace

namespace descriptor {

std::string DescriptorChecksum(Span<const char> text)
{
    uint64_t c = 1;
    int group = 0;
    int group_count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto pos = INPUT_CHARSET.find(text[i]);
        if (pos == std::string::npos) return "";
        c = PolyMod(c, static_cast<int>(pos & 31));
        group = group * 3 + static_cast<int>(pos >> 5);
        if (++group_count == 3) {
            c = PolyMod(c, group);
            group = 0;
            group_count = 0;
        }
    }
    if (group_count > 0) c = PolyMod(c, group);
    for (int j = 0; j < 8; ++j) c = PolyMod(c, 0);
    c ^= 1;
    std::string ret(8, ' ');
    for (int j = 0; j < 8; ++j) ret[j] = CHECKSUM_CHARSET[(c >> (5 * (7 - j))) & 31];
    return ret;
}

std::string AddChecksum(const std::string& text)
{
    return text + "#" + DescriptorChecksum(text);
}

} // namespace descriptor

bool CheckChecksum(Span<const char>& sp, bool require_checksum, std::string& error, std::string* out_checksum)
{
    const std::vector<Span<const char>> parts = spanparsing::Split(sp, '#');
    if (parts.size() > 2) {
        error = "Multiple '#' symbols";
        return false;
    }
    if (parts.size() == 1 && require_checksum) {
        error = "Missing checksum";
        return false;
    }
    if (parts.size() == 2 && parts[1].size() != 8) {
        error = strprintf("Expected 8 character checksum, not %u characters", parts[1].size());
        return false;
    }
    const std::string computed = descriptor::DescriptorChecksum(parts[0]);
    if (computed.empty()) {
        error = "Invalid characters in payload";
        return false;
    }
    if (parts.size() == 2) {
        const std::string given(parts[1].begin(), parts[1].end());
        if (given != computed) {
            // A private text's checksum is a function of its keys, and errors are
            // shown and logged.
            error = HoldsPrivateKeyText(parts[0])
                        ? strprintf("Provided checksum '%s' does not match computed checksum (not shown for a "
                                    "descriptor that holds a private key)", given)
                        : strprintf("Provided checksum '%s' does not match computed checksum '%s'", given, computed);
            return false;
        }
    }
    if (out_checksum) *out_checksum = computed;
    sp = parts[0];
    return true;
}

std::string GetDescriptorChecksum(const std::string& text)
{
    std::string ret;
    std::string error;
    Span<const char> sp(text);
    if (!CheckChecksum(sp, false, error, &ret)) return "";
    return ret;
}
