// The console's line reader: one pass over the line, running each command as its
// level closes (or only checking the line and building the filtered copy).

#include <qt/rpcconsole.h>

#include <interfaces/node.h>
#include <qt/walletmodel.h>
#include <rpc/client.h>

#include <QStringList>
#include <QUrl>

#include <univalue.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Commands whose arguments never reach the echo or the history: passphrases,
// private keys, and descriptors (which may carry private keys).
const QStringList historyFilter = QStringList()
    << "importprivkey"
    << "importmulti"
    << "sethdseed"
    << "signmessagewithprivkey"
    << "signrawtransactionwithkey"
    << "walletpassphrase"
    << "walletpassphrasechange"
    << "encryptwallet"
    << "createwallet"
    << "importdescriptors";

enum class ParseState {
    BetweenWords,
    AfterComma,
    InBrackets,
    InWord,
    SingleQuoted,
    DoubleQuoted,
    EscapeOutside,
    EscapeInDouble,
    Executed,
    InQuery,
};

/** A result as the console shows it: a string's content, else JSON indented by 2. */
std::string ResultText(const UniValue& value)
{
    return value.isStr() ? value.get_str() : value.write(2);
}

/** The element or member a query names; null when there is none. */
UniValue ApplyQuery(const UniValue& value, const std::string& query)
{
    if (value.isArray()) {
        uint64_t index = 0;
        bool overflow = false;
        for (const char c : query) {
            if (c < '0' || c > '9') throw std::runtime_error("Invalid result query");
            if (index > (UINT64_MAX - 9) / 10) overflow = true;
            index = index * 10 + uint64_t(c - '0');
        }
        if (overflow || index >= value.size()) return UniValue{};
        return value[size_t(index)];
    }
    if (value.isObject()) {
        const std::vector<std::string>& keys = value.getKeys();
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == query) return value.getValues()[i];
        }
        return UniValue{};
    }
    throw std::runtime_error("Invalid result query");
}

} // namespace

std::string WalletRequestPath(const QString& wallet_name)
{
    return "/wallet/" + QUrl::toPercentEncoding(wallet_name).toStdString();
}

bool RPCConsole::RPCParseCommandLine(interfaces::Node* node, std::string& result, const std::string& command,
                                     bool execute, std::string* filtered, const WalletModel* wallet_model)
{
    std::vector<std::vector<std::string>> stack;
    stack.emplace_back();
    ParseState state = ParseState::BetweenWords;
    std::string word;
    UniValue last_result;
    unsigned sensitive_depth = 0;
    size_t filter_start = 0;
    std::vector<std::pair<size_t, size_t>> filter_ranges;

    std::string line = command;
    if (line.empty() || line.back() != '\n') line += '\n';
    size_t pos = 0;

    auto add_word = [&](const std::string& w) {
        if (stack.empty()) stack.emplace_back();
        if (stack.back().empty() && sensitive_depth == 0 &&
            historyFilter.contains(QString::fromStdString(w), Qt::CaseInsensitive)) {
            sensitive_depth = 1;
            filter_start = pos;
        }
        stack.back().push_back(w);
    };
    auto close_level = [&] {
        if (sensitive_depth > 0 && --sensitive_depth == 0) {
            filter_ranges.emplace_back(filter_start, pos);
            filter_start = 0;
        }
        stack.pop_back();
    };
    auto hand_on = [&] {
        const std::string text = ResultText(last_result);
        if (!text.empty()) {
            if (!stack.empty()) {
                add_word(text);
            } else {
                result = text;
            }
        }
        word.clear();
        state = ParseState::BetweenWords;
    };
    auto execute_top = [&] {
        if (execute) {
            const std::vector<std::string>& level = stack.back();
            if (level.empty()) throw std::runtime_error("Empty command");
            const std::vector<std::string> args(level.begin() + 1, level.end());
            const UniValue params = RPCConvertValues(level.front(), args);
            const std::string uri = wallet_model ? WalletRequestPath(wallet_model->getWalletName()) : std::string{};
            assert(node);
            last_result = node->executeRpc(level.front(), params, uri);
        }
        word.clear();
        state = ParseState::Executed;
    };

    for (pos = 0; pos < line.size(); ++pos) {
        const char ch = line[pos];
        switch (state) {
        case ParseState::Executed:
            if (ch == '[') {
                word.clear();
                state = ParseState::InQuery;
                continue;
            }
            close_level();
            hand_on();
            [[fallthrough]];
        case ParseState::BetweenWords:
        case ParseState::AfterComma:
        case ParseState::InBrackets:
        case ParseState::InWord:
            switch (ch) {
            case '"':
                state = ParseState::DoubleQuoted;
                break;
            case '\'':
                state = ParseState::SingleQuoted;
                break;
            case '\\':
                state = ParseState::EscapeOutside;
                break;
            case '(':
            case ')':
            case '\n':
                if (state == ParseState::AfterComma) throw std::runtime_error("Invalid Syntax");
                if (state == ParseState::InWord) {
                    if (ch == '(' && !stack.empty() && !stack.back().empty()) {
                        if (sensitive_depth > 0) ++sensitive_depth;
                        stack.emplace_back();
                    }
                    if (stack.empty()) throw std::runtime_error("Invalid Syntax");
                    add_word(word);
                    word.clear();
                    state = ParseState::InBrackets;
                }
                if ((ch == ')' || ch == '\n') && !stack.empty()) execute_top();
                break;
            case ' ':
            case '\t':
            case ',':
                if (state == ParseState::AfterComma && ch == ',') throw std::runtime_error("Invalid Syntax");
                if (state == ParseState::InWord) {
                    add_word(word);
                    word.clear();
                }
                state = (ch == ',' && (state == ParseState::InBrackets || state == ParseState::InWord))
                            ? ParseState::AfterComma
                            : ParseState::BetweenWords;
                break;
            default:
                word += ch;
                state = ParseState::InWord;
                break;
            }
            break;
        case ParseState::SingleQuoted:
            if (ch == '\'') {
                state = ParseState::InWord;
            } else {
                word += ch;
            }
            break;
        case ParseState::DoubleQuoted:
            if (ch == '"') {
                state = ParseState::InWord;
            } else if (ch == '\\') {
                state = ParseState::EscapeInDouble;
            } else {
                word += ch;
            }
            break;
        case ParseState::EscapeOutside:
            word += ch;
            state = ParseState::InWord;
            break;
        case ParseState::EscapeInDouble:
            if (ch != '"' && ch != '\\') word += '\\';
            word += ch;
            state = ParseState::DoubleQuoted;
            break;
        case ParseState::InQuery:
            if (ch == '[') {
                word.clear();
            } else if (ch == ']') {
                if (!word.empty() && execute) last_result = ApplyQuery(last_result, word);
                state = ParseState::Executed;
            } else {
                word += ch;
            }
            break;
        }
    }

    if (filtered) {
        if (state == ParseState::Executed) close_level();
        // A sensitive command whose level never closed (the line ended inside quotes
        // or after an escaped newline) hides everything after its name.
        if (sensitive_depth > 0) filter_ranges.emplace_back(filter_start, pos);
        *filtered = command;
        for (auto it = filter_ranges.rbegin(); it != filter_ranges.rend(); ++it) {
            const size_t start = std::min(it->first, filtered->size());
            filtered->replace(start, std::min(it->second, filtered->size()) - start, "(\xE2\x80\xA6)");
        }
    }
    switch (state) {
    case ParseState::Executed:
        result = ResultText(last_result);
        return true;
    case ParseState::BetweenWords:
    case ParseState::InWord:
        return true;
    default:
        return false;
    }
}
