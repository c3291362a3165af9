#include <util/run_command.h>

#include <compat/process.h>
#include <logging.h>
#include <util/strprintf.h>

#include <stdexcept>
#include <vector>

// Blanks separate words outside double quotes; the quotes themselves go, and \"
// stands for a literal quote anywhere.
std::vector<std::string> SplitCommandLine(const std::string& command)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool in_quotes = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '\\' && i + 1 < command.size() && command[i + 1] == '"') {
            word += '"';
            in_word = true;
            ++i;
        } else if (c == '"') {
            in_quotes = !in_quotes;
            in_word = true;
        } else if ((c == ' ' || c == '\t') && !in_quotes) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

namespace {

UniValue RunAndParse(const std::vector<std::string>& args, const std::string& shown, const std::string& str_std_in,
                     std::chrono::milliseconds timeout)
{
    const std::string input = str_std_in.empty() ? std::string() : str_std_in + "\n";
    const compat::ChildResult child = compat::RunProcess(args, input, timeout);

    if (child.timed_out) {
        throw std::runtime_error(strprintf("RunCommandParseJSON error: process(%s) did not exit within %d ms\n", shown, timeout.count()));
    }
    if (child.exit_code != 0) {
        throw std::runtime_error(strprintf("RunCommandParseJSON error: process(%s) returned %d: %s\n", shown, child.exit_code, child.err_line));
    }
    UniValue result_json;
    if (!result_json.read(child.out_line)) throw std::runtime_error("Unable to parse JSON: " + child.out_line);
    return result_json;
}

} // namespace

std::string ShellEscape(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else if (c != '\0') {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

void runCommand(const std::string& strCommand)
{
    if (strCommand.empty()) return;
    const int nErr = compat::RunShellCommand(strCommand);
    if (nErr) LogPrintf("runCommand error: system(%s) returned %d\n", strCommand, nErr);
}

UniValue RunCommandParseJSON(const std::string& str_command, const std::string& str_std_in, std::chrono::milliseconds timeout)
{
    if (str_command.empty()) return UniValue::VNULL;
    return RunAndParse(SplitCommandLine(str_command), str_command, str_std_in, timeout);
}

UniValue RunProgramParseJSON(const std::vector<std::string>& args, const std::string& str_std_in, std::chrono::milliseconds timeout)
{
    if (args.empty()) return UniValue::VNULL;
    std::string shown;
    for (const std::string& a : args) shown += (shown.empty() ? "" : " ") + a;
    return RunAndParse(args, shown, str_std_in, timeout);
}
