// Rendering of command declarations into help text, and the example lines.

#include <rpc/util.h>

#include <rpc/check.h>

namespace {

// Used when the argument brings no type text of its own. The switch has no default branch, so a
// type without a case here ends at the check below.
std::string ArgTypeWord(RPCArg::Type type)
{
    switch (type) {
    case RPCArg::Type::OBJ:
    case RPCArg::Type::OBJ_USER_KEYS: return "json object";
    case RPCArg::Type::ARR: return "json array";
    case RPCArg::Type::STR:
    case RPCArg::Type::STR_HEX: return "string";
    case RPCArg::Type::NUM: return "numeric";
    case RPCArg::Type::BOOL: return "boolean";
    case RPCArg::Type::AMOUNT: return "numeric or string";
    case RPCArg::Type::RANGE: return "numeric or array";
    }
    CHECK_NONFATAL(false);
    return "";
}

/** The "[" element forms "...]" form shared by usage and member forms of arrays. */
std::string ArrayForm(const RPCArg& arg, bool oneline)
{
    std::string res = "[";
    // The comma after each element leads into the closing dots: a single string element named txid
    // gives ["txid",...], and no elements give [...].
    for (const RPCArg& inner : arg.m_inner) res += inner.ToString(oneline) + ",";
    return res + "...]";
}

// Character arrays, not strings: the command table (a global of another file)
// builds help texts while globals are still being constructed.
constexpr char CURL_PREFIX[] =
    "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\": \"curltest\", \"method\": \"";
// The brace ends the request object and the quote ends the shell argument, both opened in
// CURL_PREFIX. The prefix stops inside the method string, so the text put between them must close
// that string and supply params.
constexpr char CURL_SUFFIX[] = "}' -H 'content-type: text/plain;' http://127.0.0.1:19332/\n";

/** The value text of a named example argument, quoted for a shell when needed. */
std::string ShellArgument(const UniValue& value)
{
    // Strings go in as their bare text, other values as JSON. The number 6 stays 6, while the
    // array ["a"] has double quotes in its JSON and comes back as '["a"]'.
    const std::string text = value.isStr() ? value.get_str() : value.write();
    if (text.find_first_of(" \"'") == std::string::npos) return text;
    std::string quoted = "'";
    for (const char c : text) quoted += (c == '\'') ? std::string("'''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::string RPCArg::ToString(bool oneline) const
{
    if (oneline && !m_oneline_text.empty()) return m_oneline_text;
    switch (m_type) {
    case Type::STR_HEX:
    case Type::STR: return "\"" + GetFirstName() + "\"";
    case Type::NUM:
    case Type::RANGE:
    case Type::AMOUNT:
    case Type::BOOL: return GetFirstName();
    case Type::OBJ:
    case Type::OBJ_USER_KEYS: {
        std::string res;
        for (const RPCArg& inner : m_inner) {
            if (!res.empty()) res += ",";
            res += inner.ToStringObj(oneline);
        }
        // With one amount member named address, the usage line shows {"address":amount} for OBJ
        // and {"address":amount,...} for OBJ_USER_KEYS.
        return "{" + res + (m_type == Type::OBJ ? "}" : ",...}");
    }
    case Type::ARR: return ArrayForm(*this, oneline);
    }
    CHECK_NONFATAL(false);
    return "";
}

// Writes the argument as an object member. The key already carries the name, so the value part
// shows the type, such as n or "hex", where ToString shows the name.
std::string RPCArg::ToStringObj(bool oneline) const
{
    std::string res = "\"" + GetFirstName() + (oneline ? "\":" : "\": ");
    switch (m_type) {
    case Type::STR: return res + "\"str\"";
    case Type::STR_HEX: return res + "\"hex\"";
    case Type::NUM: return res + "n";
    case Type::RANGE: return res + "n or [n,n]";
    case Type::AMOUNT: return res + "amount";
    case Type::BOOL: return res + "bool";
    case Type::ARR: return res + ArrayForm(*this, oneline);
    case Type::OBJ:
    case Type::OBJ_USER_KEYS: break; // members that are objects need a one-line text
    }
    CHECK_NONFATAL(false);
    return "";
}

std::string RPCArg::ToDescriptionString() const
{
    std::string ret = "(";
    // A non-empty m_type_str needs two entries: entry 0 replaces the value in an object member's
    // row (see Sections::Push), entry 1 the type word here. With a single entry, at(1) throws.
    ret += m_type_str.empty() ? ArgTypeWord(m_type) : m_type_str.at(1);
    if (const DefaultHint* hint = std::get_if<DefaultHint>(&m_fallback)) {
        ret += ", optional, default=" + hint->text;
    } else if (const Default* value = std::get_if<Default>(&m_fallback)) {
        // A hint is free text and goes in unchanged, but a default value is written as JSON, so a
        // string keeps its quotes: (string, optional, default="basic").
        ret += ", optional, default=" + value->write();
    } else {
        switch (std::get<Optional>(m_fallback)) {
        case Optional::REQUIRED: ret += ", required"; break;
        case Optional::OPTIONAL_NULL: ret += ", optional"; break;
        case Optional::OPTIONAL_SILENT: break;
        }
    }
    ret += ")";
    if (!m_description.empty()) ret += " " + m_description;
    return ret;
}

void Sections::PushSection(const Section& row)
{
    m_max_pad = std::max(m_max_pad, row.m_left.size());
    m_sections.push_back(row);
}

// Adds the rows that show the inside of an argument, calling itself for members with two more
// spaces of indent. outer decides whether a key goes in front, whether a comma follows and whether
// the description is printed here.
void Sections::Push(const RPCArg& arg, size_t indent, OuterType outer)
{
    const std::string pad(indent, ' ');
    const std::string pad2(indent + 2, ' ');
    const std::string key_prefix = outer == OuterType::IN_OBJECT ? "\"" + arg.GetName() + "\": " : "";
    const std::string closing_comma = outer == OuterType::TOP_LEVEL ? "" : ",";
    switch (arg.m_type) {
    case RPCArg::Type::STR_HEX:
    case RPCArg::Type::STR:
    case RPCArg::Type::NUM:
    case RPCArg::Type::AMOUNT:
    case RPCArg::Type::RANGE:
    case RPCArg::Type::BOOL: {
        if (outer == OuterType::TOP_LEVEL) return; // the numbered row describes it
        std::string left = pad;
        if (!arg.m_type_str.empty() && outer == OuterType::IN_OBJECT) {
            // Such a value text is used only for object members; in an array the same argument is
            // shown by ToString. ToStringObj writes its own key, so key_prefix must not be added
            // in the next branch.
            left += key_prefix + arg.m_type_str.at(0);
        } else if (outer == OuterType::IN_OBJECT) {
            left += arg.ToStringObj(false);
        } else {
            left += arg.ToString(false);
        }
        PushSection({left + ",", arg.ToDescriptionString()});
        return;
    }
    case RPCArg::Type::OBJ:
    case RPCArg::Type::OBJ_USER_KEYS: {
        PushSection({pad + key_prefix + "{", outer == OuterType::TOP_LEVEL ? "" : arg.ToDescriptionString()});
        for (const RPCArg& inner : arg.m_inner) Push(inner, indent + 2, OuterType::IN_OBJECT);
        if (arg.m_type == RPCArg::Type::OBJ_USER_KEYS) PushSection({pad2 + "...", ""});
        PushSection({pad + "}" + closing_comma, ""});
        return;
    }
    case RPCArg::Type::ARR: {
        PushSection({pad + key_prefix + "[", outer == OuterType::TOP_LEVEL ? "" : arg.ToDescriptionString()});
        for (const RPCArg& inner : arg.m_inner) Push(inner, indent + 2, OuterType::IN_ARRAY);
        PushSection({pad2 + "...", ""});
        PushSection({pad + "]" + closing_comma, ""});
        return;
    }
    }
    CHECK_NONFATAL(false);
}

std::string Sections::ToString() const
{
    std::string out;
    // The right column starts four spaces after the longest left text: with a longest of 12, a
    // left text of 5 gets 11 spaces. Rows must come in through PushSection, which keeps m_max_pad
    // current, or the subtraction below could wrap.
    const size_t width = m_max_pad + 4;
    for (const Section& s : m_sections) {
        CHECK_NONFATAL(s.m_left.find('\n') == std::string::npos);
        if (s.m_right.empty()) {
            out += s.m_left + "\n";
            continue;
        }
        out += s.m_left + std::string(width - s.m_left.size(), ' ');
        // Continuation lines align under the right column without their own indent.
        size_t begin = 0;
        size_t line_break = s.m_right.find('\n');
        while (true) {
            // On the last line line_break is npos and the length becomes huge, which substr cuts
            // to the rest of the text.
            out += s.m_right.substr(begin, line_break - begin);
            if (line_break == std::string::npos) break;
            out += "\n" + std::string(width, ' ');
            begin = s.m_right.find_first_not_of(' ', line_break + 1);
            // Only spaces, or nothing, are left after the break. Going on would hand npos to
            // substr as a start, which throws.
            if (begin == std::string::npos) break;
            line_break = s.m_right.find('\n', begin + 1);
        }
        out += "\n";
    }
    return out;
}

// Appends the rows of this result and, through the container helper, of its members. A nested
// result must end its last row with the separator, because the helper may take that one character
// off again.
void RPCResult::ToSections(Sections& rows, OuterType outer, int indent) const
{
    const std::string pad(indent, ' ');
    const std::string pad2(indent + 2, ' ');
    const std::string separator = outer == OuterType::TOP_LEVEL ? "" : ",";
    const std::string key_prefix = outer == OuterType::IN_OBJECT ? "\"" + m_key + "\" : " : "";
    const auto typed = [&](const std::string& word) {
        return "(" + word + (m_optional ? ", optional" : "") + ")" + (m_description.empty() ? "" : " " + m_description);
    };
    const auto scalar = [&](const std::string& placeholder, const std::string& word) {
        rows.PushSection({pad + key_prefix + placeholder + separator, typed(word)});
    };
    // Containers: "..." follows open-ended content; otherwise the last row loses its comma.
    const auto container = [&](const std::string& open, const std::string& close, const std::string& word,
                               OuterType inner_outer, bool open_ended) {
        rows.PushSection({pad + key_prefix + open, typed(word)});
        for (const RPCResult& inner : m_inner) inner.ToSections(rows, inner_outer, indent + 2);
        if (open_ended && m_inner.back().m_type != Type::ELLIPSIS) {
            rows.PushSection({pad2 + "...", ""});
        } else {
            // For a closed object with the members filter and header, filter keeps its comma and
            // header loses it. This has to run before the closing row is pushed, or it would cut
            // that row instead.
            rows.m_sections.back().m_left.pop_back();
        }
        rows.PushSection({pad + close + separator, ""});
    };
    if (m_type == Type::ARR || m_type == Type::ARR_FIXED_SIZE || m_type == Type::OBJ || m_type == Type::OBJ_ANY_KEYS) {
        // Calling back() on an empty m_inner is undefined, and for a closed container the pop_back
        // above would cut the opening bracket.
        CHECK_NONFATAL(!m_inner.empty());
    }
    switch (m_type) {
    case Type::ELLIPSIS: rows.PushSection({pad + "..." + separator, m_description}); return;
    // Has no rows of its own and runs into the failing check. RPCResults::ToDescriptionString
    // skips such a result at the top level, so it must not be declared as a member of another
    // result.
    case Type::ANY_VALUE: break;
    case Type::NULL_VALUE: rows.PushSection({pad + "null" + separator, typed("json null")}); return;
    case Type::STR: scalar("\"str\"", "string"); return;
    case Type::STR_HEX: scalar("\"hex\"", "string"); return;
    case Type::NUM: scalar("n", "numeric"); return;
    case Type::AMOUNT: scalar("n", "numeric"); return;
    case Type::TIMESTAMP: scalar("xxx", "numeric"); return;
    case Type::BOOL: scalar("true|false", "boolean"); return;
    case Type::ARR:
    case Type::ARR_FIXED_SIZE: container("[", "]", "json array", OuterType::IN_ARRAY, m_type == Type::ARR); return;
    case Type::OBJ:
    case Type::OBJ_ANY_KEYS: container("{", "}", "json object", OuterType::IN_OBJECT, m_type == Type::OBJ_ANY_KEYS); return;
    }
    CHECK_NONFATAL(false);
}

std::string RPCResults::ToDescriptionString() const
{
    std::string result;
    for (const RPCResult& r : m_results) {
        if (r.m_type == RPCResult::Type::ANY_VALUE) continue;
        result += r.m_cond.empty() ? "\nResult:\n" : "\nResult (" + r.m_cond + "):\n";
        // A fresh table for each result, so a long row in one does not widen the columns of
        // another.
        Sections rows;
        r.ToSections(rows);
        result += rows.ToString();
    }
    return result;
}

std::string RPCExamples::ToDescriptionString() const
{
    return m_examples.empty() ? m_examples : "\nExamples:\n" + m_examples;
}

// Builds the usage line first, then the description, arguments, results and examples. Neighbouring
// optional arguments share one pair of parentheses, closed at the next required argument or at the
// end, as in: getblockfilter "blockhash" ( "filtertype" )
std::string RPCHelpMan::ToString() const
{
    std::string ret = m_name;
    bool in_optional_group = false;
    for (const RPCArg& arg : m_args) {
        if (arg.m_hidden) break; // everything after a hidden argument counts as hidden
        ret += " ";
        if (arg.IsOptional()) {
            if (!in_optional_group) ret += "( ";
            in_optional_group = true;
        } else {
            if (in_optional_group) ret += ") ";
            in_optional_group = false;
        }
        ret += arg.ToString(true);
    }
    if (in_optional_group) ret += " )";
    ret += "\n";

    ret += m_description;

    Sections rows;
    for (size_t i = 0; i < m_args.size(); ++i) {
        const RPCArg& arg = m_args.at(i);
        if (arg.m_hidden) break;
        // The heading waits for a visible first argument: with no arguments, or a hidden first
        // one, the section is missing altogether.
        if (i == 0) ret += "\nArguments:\n";
        rows.PushSection({std::to_string(i + 1) + ". " + arg.GetFirstName(), arg.ToDescriptionString()});
        rows.Push(arg);
    }
    ret += rows.ToString();

    ret += m_results.ToDescriptionString();
    ret += m_examples.ToDescriptionString();
    return ret;
}

std::string HelpExampleCli(const std::string& methodname, const std::string& args)
{
    // args is pasted in as given, so the caller quotes it for the shell and puts spaces between
    // arguments, where HelpExampleRpc needs JSON values separated by commas.
    return "> zelno-cli " + methodname + " " + args + "\n";
}

std::string HelpExampleCliNamed(const std::string& methodname, const std::vector<std::pair<std::string, UniValue>>& args)
{
    std::string line = "> zelno-cli -named " + methodname;
    for (const auto& [name, value] : args) line += " " + name + "=" + ShellArgument(value);
    return line + "\n";
}

std::string HelpExampleRpc(const std::string& methodname, const std::string& args)
{
    return CURL_PREFIX + methodname + "\", \"params\": [" + args + "]" + CURL_SUFFIX;
}

std::string HelpExampleRpcNamed(const std::string& methodname, const std::vector<std::pair<std::string, UniValue>>& args)
{
    UniValue params(UniValue::VOBJ);
    for (const auto& [name, value] : args) params.pushKV(name, value); // a repeated name keeps its place
    return CURL_PREFIX + methodname + "\", \"params\": " + params.write() + CURL_SUFFIX;
}
