// Decodes arbitrary bytes as a stored coin record. Whatever decodes with an amount
// in the money range must encode and decode back to the same coin, and amount
// codes must invert on every amount in the money range.
#include <coins.h>
#include <compressor.h>
#include <consensus/amount.h>
#include <pubkey.h>
#include <streams.h>
#include <version.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <ios>

FUZZ_TARGET_INIT(coin_deserialize, [] { static ECCVerifyHandle handle; })
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_STORAGE, CLIENT_VERSION);
    Coin coin;
    try {
        ss >> coin;
    } catch (const std::ios_base::failure&) {
        return;
    }
    assert(coin.out.scriptPubKey.size() <= MAX_SCRIPT_SIZE);
    if (coin.IsSpent()) return; // a null amount cannot be stored again
    CDataStream again(SER_STORAGE, CLIENT_VERSION);
    again << coin;
    if (!MoneyRange(coin.out.nValue)) return;
    Coin back;
    again >> back;
    assert(again.empty());
    assert(back == coin);
    CompressedScript compressed;
    if (CompressScript(coin.out.scriptPubKey, compressed)) {
        assert(compressed.size() == 1 + GetSpecialScriptSize(compressed[0]));
    }
}

FUZZ_TARGET(amount_compression)
{
    FuzzedDataProvider provider(buffer);
    const uint64_t code = provider.ConsumeIntegral<uint64_t>();
    const uint64_t amount = DecompressAmount(code);
    if (amount <= static_cast<uint64_t>(MAX_MONEY)) {
        // A code that decodes to a valid amount: that amount re-encodes and decodes.
        const uint64_t recoded = CompressAmount(amount);
        assert(DecompressAmount(recoded) == amount);
    }
    const uint64_t valid = provider.ConsumeIntegralInRange<uint64_t>(0, MAX_MONEY);
    assert(DecompressAmount(CompressAmount(valid)) == valid);
}
