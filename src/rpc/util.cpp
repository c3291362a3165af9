/*
 * Checks command declarations as they are built and runs calls through them. Constructors reject
 * inconsistent arguments and results by throwing, and because CRPCCommand runs the builder in its
 * own constructor, a bad declaration already fails when its record is made. At call time
 * HandleRequest picks between argument map, help and the command body, then compares the outcome
 * with the declared results. The "|"-separated name lists are split in one place, so the duplicate
 * check, the argument map and the counted arguments see the same aliases.
 */
#include <rpc/util.h>

#include <rpc/check.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

/** The pieces between "|" separators; side-by-side separators give empty pieces. */
std::vector<std::string> SplitNames(const std::string& names)
{
    std::vector<std::string> pieces;
    size_t begin = 0;
    while (true) {
        const size_t bar = names.find('|', begin);
        // For the last piece bar is npos, and the huge count is cut at the end of the text. "a|b"
        // gives "a" and "b"; an empty text gives one empty piece.
        pieces.push_back(names.substr(begin, bar - begin));
        if (bar == std::string::npos) break;
        begin = bar + 1;
    }
    return pieces;
}

/** Containers must describe their content; nothing else may. */
bool NeedsInner(RPCResult::Type type)
{
    return type == RPCResult::Type::ARR || type == RPCResult::Type::ARR_FIXED_SIZE || type == RPCResult::Type::OBJ ||
           type == RPCResult::Type::OBJ_ANY_KEYS;
}

} // namespace

RPCArg::RPCArg(std::string names, Type type, Fallback fallback, std::string description, std::string oneline_text,
               std::vector<std::string> type_str, bool hidden)
    : m_names{std::move(names)}, m_type{type}, m_hidden{hidden}, m_fallback{std::move(fallback)},
      m_description{std::move(description)}, m_oneline_text{std::move(oneline_text)}, m_type_str{std::move(type_str)}
{
    // Containers have to use the constructor that takes inner arguments.
    CHECK_NONFATAL(type != Type::ARR && type != Type::OBJ && type != Type::OBJ_USER_KEYS);
}

RPCArg::RPCArg(std::string names, Type type, Fallback fallback, std::string description, std::vector<RPCArg> inner,
               std::string oneline_text, std::vector<std::string> type_str)
    : m_names{std::move(names)}, m_type{type}, m_hidden{false}, m_inner{std::move(inner)}, m_fallback{std::move(fallback)},
      m_description{std::move(description)}, m_oneline_text{std::move(oneline_text)}, m_type_str{std::move(type_str)}
{
    // Only the type is checked: an empty inner list is accepted here, unlike in RPCResult.
    CHECK_NONFATAL(type == Type::ARR || type == Type::OBJ || type == Type::OBJ_USER_KEYS);
}

std::string RPCArg::GetFirstName() const { return m_names.substr(0, m_names.find('|')); }

std::string RPCArg::GetName() const
{
    // For callers that need a single name: a list with aliases is refused rather than cut, which
    // is what GetFirstName does.
    CHECK_NONFATAL(std::string::npos == m_names.find("|"));
    return m_names;
}

bool RPCArg::IsOptional() const
{
    // Only an explicit REQUIRED makes an argument mandatory; a fallback holding another
    // alternative, such as a Default, makes it optional.
    if (const Optional* optional = std::get_if<Optional>(&m_fallback)) return *optional != Optional::REQUIRED;
    return true;
}

RPCResult::RPCResult(Type type, std::string key, std::string description, std::vector<RPCResult> inner)
    : RPCResult{type, std::move(key), false, std::move(description), std::move(inner)}
{
}

RPCResult::RPCResult(Type type, std::string key, bool optional, std::string description,
                     std::vector<RPCResult> inner_results)
    : m_type{type}, m_key{std::move(key)}, m_inner{std::move(inner_results)}, m_optional{optional},
      m_description{std::move(description)}
{
    const bool inner_needed{NeedsInner(m_type)};
    const std::vector<RPCResult>& inner = m_inner;
    // Holds when exactly one side is true: an OBJ without inner results fails, and so does a STR
    // with some. The test reads m_inner because inner_results has been moved from.
    CHECK_NONFATAL(inner_needed != inner.empty());
}

RPCResult::RPCResult(std::string cond, Type type, std::string key, std::string description, std::vector<RPCResult> inner)
    : RPCResult{std::move(cond), type, std::move(key), false, std::move(description), std::move(inner)}
{
}

RPCResult::RPCResult(std::string cond, Type type, std::string key, bool optional, std::string description,
                     std::vector<RPCResult> inner_results)
    : m_type{type}, m_key{std::move(key)}, m_inner{std::move(inner_results)}, m_optional{optional},
      m_description{std::move(description)}, m_cond{std::move(cond)}
{
    CHECK_NONFATAL(!m_cond.empty());
    const bool inner_needed{NeedsInner(m_type)};
    const std::vector<RPCResult>& inner = m_inner;
    CHECK_NONFATAL(inner_needed != inner.empty());
}

bool RPCResult::MatchesType(const UniValue& value) const
{
    switch (m_type) {
    // An ellipsis only stands for omitted text in the help, so it can never account for a returned
    // value.
    case Type::ELLIPSIS: return false;
    case Type::ANY_VALUE: return true;
    case Type::NULL_VALUE: return value.isNull();
    case Type::BOOL: return value.isBool();
    case Type::STR:
    case Type::STR_HEX: return value.isStr();
    case Type::NUM:
    case Type::AMOUNT:
    case Type::TIMESTAMP: return value.isNum();
    case Type::ARR:
    case Type::ARR_FIXED_SIZE: return value.isArray();
    case Type::OBJ:
    case Type::OBJ_ANY_KEYS: return value.isObject();
    }
    // Reached only by a value outside the enumerators above.
    CHECK_NONFATAL(false);
    return false;
}

RPCHelpMan::RPCHelpMan(std::string name, std::string description, std::vector<RPCArg> args, RPCResults results,
                       RPCExamples examples)
    : RPCHelpMan{std::move(name), std::move(description), std::move(args), std::move(results), std::move(examples), nullptr}
{
}

RPCHelpMan::RPCHelpMan(std::string name, std::string description, std::vector<RPCArg> args, RPCResults results,
                       RPCExamples examples, RPCMethodImpl fun)
    : m_name{std::move(name)}, m_fun{std::move(fun)}, m_description{std::move(description)}, m_args{std::move(args)},
      m_results{std::move(results)}, m_examples{std::move(examples)}
{
    std::set<std::string> named_args;
    for (const RPCArg& arg : m_args) {
        for (const std::string& name : SplitNames(arg.m_names)) {
            // Names and aliases must be unique across the whole command: TransformNamedArguments
            // uses up a name at the first position that lists it, so a second position could never
            // receive it.
            CHECK_NONFATAL(named_args.insert(name).second);
        }
        if (const UniValue* def = std::get_if<RPCArg::Default>(&arg.m_fallback)) {
            const RPCArg::Type type = arg.m_type;
            switch (def->getType()) {
            // A null default is accepted for every argument type; the other kinds must agree with
            // the declared type.
            case UniValue::VNULL: break;
            case UniValue::VOBJ: CHECK_NONFATAL(type == RPCArg::Type::OBJ); break;
            case UniValue::VARR: CHECK_NONFATAL(type == RPCArg::Type::ARR); break;
            case UniValue::VSTR:
                CHECK_NONFATAL(type == RPCArg::Type::STR || type == RPCArg::Type::STR_HEX || type == RPCArg::Type::AMOUNT);
                break;
            case UniValue::VNUM:
                CHECK_NONFATAL(type == RPCArg::Type::NUM || type == RPCArg::Type::AMOUNT || type == RPCArg::Type::RANGE);
                break;
            case UniValue::VBOOL: CHECK_NONFATAL(type == RPCArg::Type::BOOL); break;
            default: CHECK_NONFATAL(false);
            }
        }
    }
}

UniValue RPCHelpMan::HandleRequest(const JSONRPCRequest& request) const
{
    if (request.mode == JSONRPCRequest::LIST_ARG_NAMES) return GetArgMap();
    // Named parameters were already made positional by ExecuteCommand, so the size counts
    // positions, null-filled holes included. The help text travels as an exception:
    // CRPCTable::help catches it as its answer, while a call with a wrong count gets it as a
    // RPC_MISC_ERROR message.
    if (request.mode == JSONRPCRequest::RENDER_HELP || !IsValidNumArgs(request.params.size())) {
        throw std::runtime_error(ToString());
    }
    const UniValue ret = m_fun(*this, request);
    // A result left written has no value to check here: its text is that of
    // the value the command gives every other caller, which is checked.
    if (request.written_result && !request.written_result->empty()) {
        CHECK_NONFATAL(ret.isNull());
        return ret;
    }
    // One matching alternative is enough, and only the outermost type is compared, not the members
    // inside. A declaration with no results fails here whatever the command returns.
    CHECK_NONFATAL(std::any_of(m_results.m_results.begin(), m_results.m_results.end(), [&ret](const RPCResult& res) { return res.MatchesType(ret); }));
    return ret;
}

bool RPCHelpMan::IsValidNumArgs(size_t num_args) const
{
    size_t num_required_args = 0;
    // Scans from the back for the last required argument; optional ones before it count too, since
    // positions cannot be skipped. For optional, required, optional it stops at n = 2, so 2 or 3
    // arguments are valid.
    for (size_t n = m_args.size(); n > 0; --n) {
        if (!m_args.at(n - 1).IsOptional()) {
            num_required_args = n;
            break;
        }
    }
    return num_required_args <= num_args && num_args <= m_args.size();
}

std::vector<std::string> RPCHelpMan::GetArgNames() const
{
    std::vector<std::string> names;
    names.reserve(m_args.size());
    for (const RPCArg& arg : m_args) names.push_back(arg.m_names);
    return names;
}

std::vector<RPCCountedArg> RPCHelpMan::GetCountedArgs(const RPCCost& cost) const
{
    std::vector<RPCCountedArg> out;
    for (const std::string_view name : cost.counted()) {
        // Unused slots of the cost are empty names.
        if (name.empty()) continue;
        const auto arg = std::find_if(m_args.begin(), m_args.end(),
                                      [&](const RPCArg& a) { return a.GetFirstName() == name; });
        const UniValue* fallback = arg == m_args.end() ? nullptr : std::get_if<RPCArg::Default>(&arg->m_fallback);
        if (!fallback || !fallback->isNum()) {
            throw std::logic_error(m_name + ": counted argument " + std::string{name} + " has no numeric default");
        }
        // Records the position, every alias and the default, so the cost can be worked out from
        // positional or named parameters. An argument "n|count" in second place with default 10
        // gives {1, {"n", "count"}, 10}.
        out.push_back({static_cast<size_t>(arg - m_args.begin()), SplitNames(arg->m_names),
                       fallback->get_int64()});
    }
    return out;
}

UniValue RPCHelpMan::GetArgMap() const
{
    UniValue map(UniValue::VARR);
    for (size_t i = 0; i < m_args.size(); ++i) {
        const RPCArg& arg = m_args.at(i);
        // One row per alias, all with the same position: "a|b" in first place gives two rows with
        // index 0, one for "a" and one for "b".
        for (const std::string& name : SplitNames(arg.m_names)) {
            UniValue row(UniValue::VARR);
            row.push_back(m_name);
            row.push_back(static_cast<int64_t>(i));
            row.push_back(name);
            // True only for the two string types; an AMOUNT gets false although its default may be
            // a string.
            row.push_back(arg.m_type == RPCArg::Type::STR || arg.m_type == RPCArg::Type::STR_HEX);
            map.push_back(row);
        }
    }
    return map;
}
