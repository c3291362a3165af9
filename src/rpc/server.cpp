// The command table: registration, dispatch of single calls and batches, named
// arguments, argument maps, help, and the active-command list.

#include <rpc/server.h>

#include <primitives/transaction.h>
#include <rpc/check.h>
#include <rpc/control.h>
#include <sync.h>
#include <util/args.h>
#include <util/time.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace {

struct RPCServerInfo {
    Mutex mutex;
    std::list<RPCCommandExecutionInfo> active_commands; // guarded by mutex
};
RPCServerInfo g_rpc_server_info;

/** The positional array for a named-parameter object, given a record's arg_names. */
UniValue TransformNamedArguments(const UniValue& named, const std::vector<std::string>& arg_names)
{
    std::unordered_map<std::string, const UniValue*> args_by_name;
    const std::vector<std::string>& keys = named.getKeys();
    const std::vector<UniValue>& values = named.getValues();
    for (size_t i = 0; i < keys.size(); ++i) args_by_name[keys[i]] = &values[i]; // a repeated key: the later wins

    UniValue positional(UniValue::VARR);
    int hole = 0;
    for (const std::string& names : arg_names) {
        bool found = false;
        size_t begin = 0;
        while (!found) {
            const size_t bar = names.find('|', begin);
            const auto it = args_by_name.find(names.substr(begin, bar - begin));
            if (it != args_by_name.end()) {
                for (; hole > 0; --hole) positional.push_back(NullUniValue);
                positional.push_back(*it->second);
                args_by_name.erase(it);
                found = true;
            }
            if (bar == std::string::npos) break;
            begin = bar + 1;
        }
        if (!found) ++hole; // trailing holes are never appended
    }
    if (!args_by_name.empty()) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Unknown named parameter " + args_by_name.begin()->first);
    }
    return positional;
}

bool ExecuteCommand(const CRPCCommand& command, const JSONRPCRequest& request, UniValue& result, bool last_handler)
{
    try {
        RPCCommandExecution execution(request.method);
        if (request.params.isObject()) {
            JSONRPCRequest positional_request = request;
            positional_request.params = TransformNamedArguments(request.params, command.arg_names);
            return command.handler(positional_request, result, last_handler);
        }
        return command.handler(request, result, last_handler);
    } catch (const std::exception& e) {
        throw JSONRPCError(RPC_MISC_ERROR, e.what());
    }
}

/** Runs the records of one name in order until one handles the call. */
bool ExecuteCommands(const std::vector<const CRPCCommand*>& commands, const JSONRPCRequest& request, UniValue& result)
{
    for (size_t i = 0; i < commands.size(); ++i) {
        if (ExecuteCommand(*commands[i], request, result, i + 1 == commands.size())) return true;
    }
    return false;
}

/** A builder's declaration, made on the first call and shared by every later one
 *  (and every copy of the record). Not made when the record is: records of static
 *  tables are made while the program loads, before the texts the declarations
 *  use are. A builder that throws is run again on the next call. */
class BuiltOnce
{
public:
    explicit BuiltOnce(RPCHelpMan (*builder)()) : m_builder{builder} {}
    const RPCHelpMan& Get()
    {
        std::call_once(m_once, [this] { m_declaration.emplace(m_builder()); });
        return *m_declaration;
    }

private:
    RPCHelpMan (*const m_builder)();
    std::once_flag m_once;
    std::optional<RPCHelpMan> m_declaration;
};

} // namespace

CRPCTable tableRPC;

CRPCCommand::CRPCCommand(std::string category, std::string name, Handler handler, std::vector<std::string> arg_names,
                         intptr_t unique_id, RPCCost cost)
    : category{std::move(category)}, name{std::move(name)}, handler{std::move(handler)}, arg_names{std::move(arg_names)},
      unique_id{unique_id}, cost{cost}
{
    if (!cost.counted()[0].empty()) throw std::logic_error(this->name + ": a counted cost needs the declaration");
}

CRPCCommand::CRPCCommand(std::string category, RPCHelpMan (*builder)(), RPCCost cost)
    : CRPCCommand{std::move(category), builder().m_name,
                  [declaration = std::make_shared<BuiltOnce>(builder)](const JSONRPCRequest& request, UniValue& result,
                                                                       bool) {
                      result = declaration->Get().HandleRequest(request);
                      return true;
                  },
                  builder().GetArgNames(), reinterpret_cast<intptr_t>(builder), RPCCost::Long()}
{
    this->cost = cost;
    counted_args = builder().GetCountedArgs(cost);
}

// The server's own commands come first, before any other table is registered.
CRPCTable::CRPCTable() { RegisterControlRPCCommands(*this); }

void CRPCTable::appendCommand(const std::string& name, const CRPCCommand* cmd)
{
    CHECK_NONFATAL(!IsRPCRunning());
    command_map[name].push_back(cmd);
}

bool CRPCTable::removeCommand(const std::string& name, const CRPCCommand* cmd)
{
    const auto it = command_map.find(name);
    if (it == command_map.end()) return false;
    std::vector<const CRPCCommand*>& commands = it->second;
    const auto new_end = std::remove(commands.begin(), commands.end(), cmd);
    const bool removed = new_end != commands.end();
    commands.erase(new_end, commands.end());
    return removed;
}

UniValue CRPCTable::execute(const JSONRPCRequest& request) const
{
    // Before the lookup: during warm-up every call, an unknown one included, gets -28.
    // The status text is only copied then.
    if (std::string status; RPCIsInWarmup(nullptr) && RPCIsInWarmup(&status)) {
        throw JSONRPCError(RPC_IN_WARMUP, status);
    }

    const auto it = command_map.find(request.method);
    if (it != command_map.end()) {
        UniValue result;
        if (ExecuteCommands(it->second, request, result)) return result;
    }
    throw JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found");
}

std::vector<std::string> CRPCTable::listCommands() const
{
    std::vector<std::string> names;
    names.reserve(command_map.size());
    for (const auto& [name, commands] : command_map) names.push_back(name);
    return names;
}

std::optional<RPCCost::Kind> CRPCTable::costOf(std::string_view method, const UniValue& params) const
{
    const auto it = command_map.find(method);
    if (it == command_map.end() || it->second.empty()) return std::nullopt;
    RPCCost::Kind kind = RPCCost::Kind::SHORT;
    for (const CRPCCommand* command : it->second) kind = Costlier(kind, command->CostOf(params));
    return kind;
}

UniValue CRPCTable::dumpArgMap(const JSONRPCRequest& args_request) const
{
    JSONRPCRequest request = args_request;
    request.mode = JSONRPCRequest::LIST_ARG_NAMES;

    UniValue ret(UniValue::VARR);
    for (const auto& [name, commands] : command_map) {
        UniValue result;
        if (ExecuteCommands(commands, request, result)) {
            for (const UniValue& row : result.getValues()) ret.push_back(row);
        }
    }
    return ret;
}

std::string CRPCTable::help(const std::string& command, const JSONRPCRequest& helpreq) const
{
    std::vector<std::pair<std::string, const CRPCCommand*>> sorted;
    for (const auto& [name, commands] : command_map) {
        if (commands.empty()) continue; // every record of the name was removed
        sorted.emplace_back(commands.front()->category + name, commands.front());
    }
    std::sort(sorted.begin(), sorted.end());

    JSONRPCRequest request = helpreq;
    request.mode = JSONRPCRequest::RENDER_HELP;
    request.params = NullUniValue;

    std::string help_text;
    std::string category;
    std::set<intptr_t> seen;
    for (const auto& [key, cmd] : sorted) {
        if (command.empty() ? cmd->category == "hidden" : cmd->name != command) continue;
        request.method = cmd->name;
        if (!seen.insert(cmd->unique_id).second) continue;
        std::string text;
        try {
            UniValue unused;
            cmd->handler(request, unused, true);
            continue; // a handler that answers normally contributes nothing
        } catch (const std::exception& e) {
            text = e.what();
        }
        if (command.empty()) {
            text = text.substr(0, text.find('\n'));
            if (cmd->category != category) {
                if (!category.empty()) help_text += "\n";
                category = cmd->category;
                std::string title = category;
                if (!title.empty()) title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
                help_text += "== " + title + " ==\n";
            }
        }
        help_text += text + "\n";
    }
    if (help_text.empty()) help_text = "help: unknown command: " + command + "\n";
    help_text.pop_back();
    return help_text;
}

std::string JSONRPCExecBatch(const JSONRPCRequest& request, const UniValue& batch)
{
    if (!batch.isArray()) throw JSONRPCError(RPC_INVALID_REQUEST, "Batch must be an array");
    UniValue replies(UniValue::VARR);
    for (const UniValue& member : batch.getValues()) {
        JSONRPCRequest call = request;
        call.id = NullUniValue;
        try {
            call.parse(member);
            replies.push_back(JSONRPCReplyObj(tableRPC.execute(call), NullUniValue, call.id));
        } catch (const UniValue& error) {
            replies.push_back(JSONRPCReplyObj(NullUniValue, error, call.id));
        } catch (const std::exception& e) {
            replies.push_back(JSONRPCReplyObj(NullUniValue, JSONRPCError(RPC_PARSE_ERROR, e.what()), call.id));
        }
    }
    return replies.write() + "\n";
}

namespace {
// Each thread keeps the list node of its latest call for its next one: the entry
// is filled in here, where nobody else sees it, and moved into the list and back
// under the lock without an allocation.
thread_local std::list<RPCCommandExecutionInfo> t_spare_execution;
} // namespace

RPCCommandExecution::RPCCommandExecution(const std::string& method)
{
    if (t_spare_execution.empty()) t_spare_execution.emplace_back();
    RPCCommandExecutionInfo& info = t_spare_execution.front();
    info.method = method;
    m_it = t_spare_execution.begin();
    LOCK(g_rpc_server_info.mutex);
    // Read under the lock: the list stays in the order of its start times.
    info.start = GetTimeMicros();
    g_rpc_server_info.active_commands.splice(g_rpc_server_info.active_commands.end(), t_spare_execution, m_it);
}

RPCCommandExecution::~RPCCommandExecution()
{
    LOCK(g_rpc_server_info.mutex);
    t_spare_execution.splice(t_spare_execution.begin(), g_rpc_server_info.active_commands, m_it);
}

std::vector<RPCCommandExecutionInfo> ActiveRPCCommands()
{
    LOCK(g_rpc_server_info.mutex);
    return {g_rpc_server_info.active_commands.begin(), g_rpc_server_info.active_commands.end()};
}

bool IsDeprecatedRPCEnabled(const std::string& feature)
{
    const std::vector<std::string> enabled = gArgs.GetArgs("-deprecatedrpc");
    return std::find(enabled.begin(), enabled.end(), feature) != enabled.end();
}

int RPCSerializationFlags()
{
    return gArgs.GetArg("-rpcserialversion", int64_t{1}) == 0 ? SERIALIZE_TRANSACTION_NO_WITNESS : 0;
}
