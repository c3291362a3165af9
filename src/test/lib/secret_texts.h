#ifndef ZELNO_TEST_LIB_SECRET_TEXTS_H
#define ZELNO_TEST_LIB_SECRET_TEXTS_H

// Texts a caller may paste where an address, a hash or a public key is wanted:
// private keys of this network and of the main one, mistyped keys, garbage of a
// key's length, and texts that are no key at all. Built from the chain
// parameters of the selected network (call after SelectParams).

#include <base58.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <util/args.h>

#include <string>
#include <vector>

namespace test {

struct SampleText {
    std::string label;
    std::string text;
    /** What an error says in its place ("a private key", "the length of a
     *  private key", ...); empty when the error repeats the text. */
    std::string kind;
};

/** The words an error holds instead of a withheld text. */
inline std::string WithheldWords(const std::string& kind, const std::string& wanted)
{
    if (kind.rfind("the length of ", 0) == 0) {
        return "the text given is not " + wanted + " and has " + kind + "; it is not repeated here";
    }
    return "the text given is " + kind + ", which is never " + wanted + "; it is not repeated here";
}

/** Whether message holds run or more consecutive characters of text. */
inline bool QuotesPartOf(const std::string& message, const std::string& text, size_t run = 8)
{
    for (size_t i = 0; i + run <= text.size(); ++i) {
        if (message.find(text.substr(i, run)) != std::string::npos) return true;
    }
    return false;
}

inline std::vector<SampleText> SampleTexts()
{
    const std::vector<unsigned char> secret(32, 0x11);
    const auto main_params = CreateChainParams(gArgs, CBaseChainParams::MAIN);
    const auto wif = [&](const CChainParams& params, bool compressed) {
        std::vector<unsigned char> data = params.Base58Prefix(CChainParams::PREFIX_SECRET_KEY);
        data.insert(data.end(), secret.begin(), secret.end());
        if (compressed) data.push_back(1);
        return EncodeBase58Check(data);
    };
    // Depth 0, no parent, chain code 0x22..., key data 0x00 and the secret.
    const auto ext = [&](const CChainParams& params, CChainParams::Base58PrefixKind type, unsigned char key_lead) {
        std::vector<unsigned char> data = params.Base58Prefix(type);
        data.insert(data.end(), 9, 0);
        data.insert(data.end(), 32, 0x22);
        data.push_back(key_lead);
        data.insert(data.end(), secret.begin(), secret.end());
        return EncodeBase58Check(data);
    };
    const auto mistyped = [](std::string text) {
        const std::string alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
        const size_t i = text.size() / 2;
        text[i] = alphabet[(alphabet.find(text[i]) + 1) % alphabet.size()];
        return text;
    };
    const auto garbage = [](size_t size) {
        std::string text;
        for (size_t i = 0; i < size; ++i) text += "KxQ7mZp3"[i % 8];
        return text;
    };
    std::vector<unsigned char> main_pkh = main_params->Base58Prefix(CChainParams::PREFIX_KEY_HASH);
    main_pkh.insert(main_pkh.end(), 20, 0x33);

    const std::string key = "a private key";
    const std::string ext_key = "an extended private key";
    const std::string key_length = "the length of a private key";
    const std::string ext_length = "the length of an extended private key";
    const std::string wif_here = wif(Params(), true);
    const std::string tprv = ext(Params(), CChainParams::PREFIX_EXT_SECRET, 0);
    return {
        {"WIF compressed", wif_here, key},
        {"WIF uncompressed", wif(Params(), false), key},
        {"WIF compressed, main network", wif(*main_params, true), key},
        {"WIF uncompressed, main network", wif(*main_params, false), key},
        {"WIF with a line end", wif_here + "\n", key},
        {"tprv", tprv, ext_key},
        {"xprv, main network", ext(*main_params, CChainParams::PREFIX_EXT_SECRET, 0), ext_key},
        {"WIF mistyped", mistyped(wif_here), key_length},
        {"WIF uncompressed mistyped", mistyped(wif(Params(), false)), key_length},
        {"tprv mistyped", mistyped(tprv), ext_length},
        {"garbage of 51 characters", garbage(51), key_length},
        {"garbage of 52 characters", garbage(52), key_length},
        {"garbage of 111 characters", garbage(111), ext_length},
        {"garbage of 112 characters", garbage(112), ext_length},
        {"tpub", ext(Params(), CChainParams::PREFIX_EXT_PUBLIC, 2), ""},
        {"main network address", EncodeBase58Check(main_pkh), ""},
        {"nonsense", "nonsense", ""},
        {"bech32 typo", "zlnrt1qw508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3", ""},
        {"garbage of 50 characters", garbage(50), ""},
        {"garbage of 53 characters", garbage(53), ""},
        {"64 hex digits", std::string(64, 'a'), "the length of a raw private key (64 hex digits)"},
    };
}

} // namespace test

#endif // ZELNO_TEST_LIB_SECRET_TEXTS_H
