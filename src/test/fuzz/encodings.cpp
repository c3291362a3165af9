/*
 * Runs text codecs and number parsers against their own printers. Each target splits the input
 * into a free text, which the decoders may refuse, and a raw value (bytes or a 64-bit integer),
 * whose encoding has a verdict known beforehand.
 */
#include <consensus/amount.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>
#include <uint256.h>
#include <util/moneystr.h>
#include <util/strencodings.h>

#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

// Whatever decodes as valid must be the canonical encoding of its bytes, and
// whatever is encoded must decode back, valid, to the same bytes.
FUZZ_TARGET(base_encodings)
{
    FuzzedDataProvider provider(buffer);
    const std::string text = provider.ConsumeRandomLengthString(200);
    const std::string bytes = provider.ConsumeRemainingBytesAsString();

    bool invalid = false;
    const std::string from64 = DecodeBase64(text, &invalid);
    if (!invalid) assert(EncodeBase64(from64) == text);
    const std::string from32 = DecodeBase32(text, &invalid);
    // The decoder takes upper case too, but the encoder writes lower case, hence ToLower.
    if (!invalid) assert(EncodeBase32(from32) == ToLower(text));

    const std::string text64 = EncodeBase64(bytes);
    // invalid may still be true from the Base32 attempt on text, so this also needs the decoder to
    // clear the flag on success.
    assert(DecodeBase64(text64, &invalid) == bytes && !invalid);
    const std::string text32 = EncodeBase32(bytes);
    assert(DecodeBase32(text32, &invalid) == bytes && !invalid);
    const std::string unpadded = EncodeBase32(bytes, false);
    // Dropping the padding may remove nothing but trailing '=': the byte "f" gives "my======" and
    // "my".
    assert(text32.compare(0, unpadded.size(), unpadded) == 0 && text32.find_first_not_of('=', unpadded.size()) == std::string::npos);

    const std::vector<unsigned char> hex = ParseHex(text);
    if (IsHex(text)) assert(HexStr(hex) == ToLower(text));
    assert(ParseHex(HexStr(MakeUCharSpan(bytes))) == std::vector<unsigned char>(bytes.begin(), bytes.end()));

    uint256 blob;
    // text need not be hex, so the round trip starts from the stored value.
    blob.SetHex(text);
    assert(uint256S(blob.GetHex()) == blob);
}

// Every amount either reader accepts prints (FormatMoney) to a text both read back
// as the same amount; printed amounts of any 64-bit value read back when in range.
FUZZ_TARGET(amount_parsing)
{
    FuzzedDataProvider provider(buffer);
    const int64_t n = provider.ConsumeIntegral<int64_t>();
    const std::string text = provider.ConsumeRemainingBytesAsString();
    // Ten whole digits and eight decimals, 9999999999.99999999, counted in the last decimal.
    constexpr int64_t LIMIT = 999'999'999'999'999'999;

    int64_t fixed;
    if (ParseFixedPoint(text, 8, &fixed)) {
        assert(fixed >= -LIMIT && fixed <= LIMIT);
        int64_t again;
        assert(ParseFixedPoint(FormatMoney(fixed), 8, &again) && again == fixed);
    }
    CAmount money;
    if (ParseMoney(text, money)) {
        assert(money >= 0 && money <= LIMIT && MoneyRange(money));
        CAmount again;
        assert(ParseMoney(FormatMoney(money), again) && again == money);
        assert(ParseFixedPoint(FormatMoney(money), 8, &fixed) && fixed == money);
    }

    const std::string printed = FormatMoney(n);
    int64_t back;
    // Refusal is checked too: 10^18 prints but must not read back.
    assert(ParseFixedPoint(printed, 8, &back) == (n >= -LIMIT && n <= LIMIT));
    if (n >= -LIMIT && n <= LIMIT) assert(back == n);
    CAmount money_back;
    // Negatives must fail here although ParseFixedPoint takes them. With the MoneyRange assertion
    // above, this requires MoneyRange to hold up to LIMIT.
    assert(ParseMoney(printed, money_back) == (n >= 0 && n <= LIMIT));
    if (n >= 0 && n <= LIMIT) assert(money_back == n);

    int64_t i64;
    if (ParseInt64(text, &i64)) assert(ParseInt64(ToString(i64), &back) && back == i64);
}
