/*
 * Turns the fuzz input into at most 32 words, parses them as a command line and compares the
 * outcome with the error text and the option readings.
 */
#include <test/fuzz/args_common.h>
#include <test/fuzz/fuzz.h>

// Any argument vector: parsing either succeeds or fails with an error text, and
// the options and the command then read consistently.
FUZZ_TARGET_INIT(command_line, fuzz_args::DropLogLines)
{
    static const std::vector<std::string> dictionary{
        "-", "--", "/", "-foo", "-nofoo", "-str", "-nostr", "-netonly", "-secret", "-includeconf", "-noincludeconf",
        "-regtest", "-testnet", "-signet", "-chain", "-help", "-?", "=", "=", ".", "0", "1", "FOO", "cmd", ""};
    FuzzedDataProvider provider(buffer);
    std::vector<std::string> words;
    while (provider.remaining_bytes() > 0 && words.size() < 32) {
        const std::vector<uint8_t> bytes = provider.ConsumeRandomLengthBytes(64);
        // Each word draws on its own slice of at most 64 bytes, so building one cannot use up the
        // input of the next.
        FuzzedDataProvider word_provider(bytes);
        words.push_back(fuzz_args::Words(word_provider, dictionary));
    }
    std::vector<const char*> argv{"zelno-qt"};
    // The pointers borrow the strings' storage, so words must not change from here on.
    for (const std::string& word : words) argv.push_back(word.c_str());

    ArgsManager args;
    fuzz_args::Register(args);
    if (provider.ConsumeBool()) args.AddCommand("cmd", "A command.");
    std::string error;
    const bool ok = args.ParseParameters(static_cast<int>(argv.size()), argv.data(), error);
    assert(ok == error.empty());
    // These readings are also made after a failed parse.
    if (const auto command = args.GetCommand()) assert(!command->command.empty() || !command->args.empty());
    (void)HelpRequested(args);
    fuzz_args::CheckReadings(args);
}
