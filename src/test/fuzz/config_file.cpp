#include <test/fuzz/args_common.h>
#include <test/fuzz/fuzz.h>

#include <sstream>

// Any configuration text: reading it either succeeds or fails with an error text,
// and the options then read consistently on every chain.
FUZZ_TARGET_INIT(config_file, fuzz_args::DropLogLines)
{
    static const std::vector<std::string> dictionary{
        "foo", "nofoo", "str", "nostr", "netonly", "secret", "includeconf", "noincludeconf", "rpcpassword",
        "regtest", "testnet", "signet", "chain", "test", "main", "=", "=", "\n", "\n", "[", "]", ".", "#", "-",
        "0", "1", " ", "\t", "\r"};
    FuzzedDataProvider provider(buffer);
    const bool ignore_invalid_keys = provider.ConsumeBool();
    std::istringstream stream(fuzz_args::Words(provider, dictionary));

    ArgsManager args;
    fuzz_args::Register(args);
    std::string error;
    const bool ok = args.ReadConfigStream(stream, "zelno.conf", error, ignore_invalid_keys);
    assert(ok == error.empty());
    for (const char* network : {"", "main", "test", "regtest"}) {
        args.SelectConfigNetwork(network);
        fuzz_args::CheckReadings(args);
    }
}
