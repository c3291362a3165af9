#include <hdkeypath.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace {

// An independent statement of the grammar: an optional leading "m", elements of
// digits with at most one trailing apostrophe, an optional trailing slash, and every
// number below 2^32.
bool Acceptable(const std::string& text)
{
    static const std::regex grammar("((m|[0-9]+'?)(/[0-9]+'?)*/?)?");
    if (!std::regex_match(text, grammar)) return false;
    static const std::regex number("[0-9]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
        std::string digits = it->str();
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        if (digits.size() > 10 || (digits.size() == 10 && digits > "4294967295")) return false;
    }
    return true;
}

} // namespace

FUZZ_TARGET(hd_keypath)
{
    FuzzedDataProvider provider(buffer);
    std::string text = provider.ConsumeRandomLengthString(64);
    if (provider.ConsumeBool()) {
        // Mostly the characters that matter, so that most inputs get past the first element.
        static const char ALPHABET[] = "m/'0123456789'/0h ";
        for (char& c : text) c = ALPHABET[static_cast<unsigned char>(c) % (sizeof(ALPHABET) - 1)];
    }
    std::vector<uint32_t> path;
    const bool ok = ParseHDKeypath(text, path);
    assert(ok == Acceptable(text));
    if (ok) {
        std::vector<uint32_t> again;
        assert(ParseHDKeypath(WriteHDKeypath(path), again) && again == path);
        assert("m" + FormatHDKeypath(path) == WriteHDKeypath(path));
    }

    std::vector<uint32_t> numbers;
    while (provider.remaining_bytes() > 0 && numbers.size() < 16) numbers.push_back(provider.ConsumeIntegral<uint32_t>());
    std::vector<uint32_t> back;
    assert(ParseHDKeypath(WriteHDKeypath(numbers), back) && back == numbers);
}
