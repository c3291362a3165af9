#include <qt/rpcconsole.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <stdexcept>
#include <string>

namespace {

/** The outcome of reading a line without executing: 1 true, 0 false, -1 thrown. */
int Read(const std::string& line, std::string* filtered)
{
    std::string result;
    try {
        return RPCConsole::RPCParseCommandLine(nullptr, result, line, false, filtered) ? 1 : 0;
    } catch (const std::runtime_error&) {
        return -1;
    }
}

} // namespace

// The console's line reader with nothing executed, on arbitrary bytes: it never
// crashes, the filtered copy does not change the verdict, and the argument of a
// sensitive command never survives into the filtered copy, whatever follows it.
FUZZ_TARGET(rpcconsole_parse)
{
    const std::string input(buffer.begin(), buffer.end());
    std::string filtered;
    assert(Read(input, &filtered) == Read(input, nullptr));

    if (input.empty()) return;
    static const char* const SENSITIVE[] = {
        "importprivkey", "importmulti", "sethdseed", "signmessagewithprivkey", "signrawtransactionwithkey",
        "walletpassphrase", "walletpassphrasechange", "encryptwallet", "createwallet", "importdescriptors",
    };
    const std::string secret = "Sq9ecretWord";
    const std::string rest = input.substr(1);
    if (rest.find("Sq9") != std::string::npos) return;
    const std::string name = SENSITIVE[static_cast<unsigned char>(input[0]) % std::size(SENSITIVE)];
    const char separator = (static_cast<unsigned char>(input[0]) / 16) % 2 ? '(' : ' ';
    const std::string line = name + separator + secret + " " + rest;
    filtered.clear();
    if (Read(line, &filtered) < 0) return;
    assert(filtered.find(secret) == std::string::npos);
    assert(filtered.compare(0, name.size() + 5, name + "(\xE2\x80\xA6)") == 0);
}
