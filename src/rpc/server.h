#ifndef ZELNO_RPC_SERVER_H
#define ZELNO_RPC_SERVER_H

// The RPC command table and its dispatch, the process-wide server state (running,
// warm-up, started/stopped notifications) and deferred jobs on a pluggable timer
// back-end. The table has no lock: it is written only before the server starts
// and after it stops, and only read in between; everything else here is safe to
// call from any thread.

#include <rpc/cost.h>
#include <rpc/request.h>
#include <rpc/util.h>

#include <univalue.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Server lifecycle ----

namespace RPCServer {
/** Slots run synchronously, in connection order, on the thread of StartRPC / StopRPC. */
void OnStarted(std::function<void()> slot);
void OnStopped(std::function<void()> slot);
} // namespace RPCServer

/** Between StartRPC and InterruptRPC. */
bool IsRPCRunning();
/** Returns while RPC runs; otherwise throws error -9 "Shutting down". */
void RpcInterruptionPoint();

/** Marks RPC running and emits Started. */
void StartRPC();
/** Once per process: marks RPC no longer running; waiting commands leave their waits. */
void InterruptRPC();
/** Once per process, after InterruptRPC (aborts the process otherwise): cancels every
 *  pending deferred job, removes the cookie file when this process wrote it, and
 *  emits Stopped. */
void StopRPC();

/** Replaces the status text that calls get (error -28) during warm-up. */
void SetRPCWarmupStatus(const std::string& status);
/** Ends warm-up; a second call aborts the process. */
void SetRPCWarmupFinished();
/** Whether warm-up is on; copies the status text when status_out is not null. */
bool RPCIsInWarmup(std::string* status_out);

// ---- Deferred jobs ----

/** A pending timer: destroying it before it fires cancels the run. */
class RPCTimerBase
{
public:
    virtual ~RPCTimerBase() = default;
};

/** A timer back-end (the HTTP event loop, or a GUI's timers). */
class RPCTimerInterface
{
public:
    virtual ~RPCTimerInterface() = default;
    /** The back-end's name, for log lines. */
    virtual const char* Name() = 0;
    /** A timer that runs func once after millis milliseconds, where the back-end
     *  runs its timers; the caller owns it. */
    virtual RPCTimerBase* NewTimer(std::function<void()>& func, int64_t millis) = 0;
};

/** Installs iface only when no back-end is installed. Not owned. */
void RPCSetTimerInterfaceIfUnset(RPCTimerInterface* iface);
/** Installs iface, replacing the current back-end. Not owned. */
void RPCSetTimerInterface(RPCTimerInterface* iface);
/** Clears the back-end when iface is the current one. */
void RPCUnsetTimerInterface(RPCTimerInterface* iface);

/** Runs func once, seconds from now, on the current back-end; a pending job of the
 *  same name is cancelled first. Throws error -32603 when no back-end is installed. */
void RPCRunLater(const std::string& name, std::function<void()> func, int64_t seconds);

// ---- Command table ----

/** One registered command. */
class CRPCCommand
{
public:
    /** Handles the call and writes result (true), or passes it on to the next record
     *  of the same name (false); the last record (last_handler) must answer. */
    using Handler = std::function<bool(const JSONRPCRequest& request, UniValue& result, bool last_handler)>;

    /** Counted arguments are not known to such a record: cost must count none. */
    CRPCCommand(std::string category, std::string name, Handler handler, std::vector<std::string> arg_names,
                intptr_t unique_id, RPCCost cost);
    /** A record whose every call runs through a freshly built declaration; it never
     *  passes a call on. */
    CRPCCommand(std::string category, RPCHelpMan (*builder)(), RPCCost cost);

    /** What a call with these parameters costs (see rpc/cost.h). */
    RPCCost::Kind CostOf(const UniValue& params) const { return CostOfParams(cost, counted_args, params); }

    std::string category; //!< help category; "hidden" keeps it out of the overview
    std::string name;
    Handler handler;
    std::vector<std::string> arg_names; //!< per position: a name, optionally "|" and aliases
    intptr_t unique_id;                 //!< records of one definition share it
    RPCCost cost;                       //!< declared in the registration row
    std::vector<RPCCountedArg> counted_args; //!< the arguments cost counts
};

/** The method names and the records registered under them. Records are held by
 *  address and must outlive the table's use of them. */
class CRPCTable
{
public:
    CRPCTable();

    /** Appends cmd under name; refused (NonFatalCheckError) while RPC runs. */
    void appendCommand(const std::string& name, const CRPCCommand* cmd);
    /** Removes every occurrence of cmd under name; false when none was there. The
     *  name stays, with an empty list after its last record goes. */
    bool removeCommand(const std::string& name, const CRPCCommand* cmd);

    /** Runs one call: error -28 during warm-up (before the name is looked up), then
     *  the records of the name in order; -32601 "Method not found" when none answers. */
    UniValue execute(const JSONRPCRequest& request) const;
    /** Every name, in byte order, emptied ones included. */
    std::vector<std::string> listCommands() const;
    /** What a call of method with these parameters costs: the costliest of the
     *  method's records; nothing for a name without records. Any thread, the
     *  event thread too: it only reads the table. */
    std::optional<RPCCost::Kind> costOf(std::string_view method, const UniValue& params) const;
    /** The argument maps of all commands, concatenated in name order. */
    UniValue dumpArgMap(const JSONRPCRequest& request) const;
    /** The help text of command, or the first lines of all non-hidden commands
     *  grouped by category when command is empty. */
    std::string help(const std::string& command, const JSONRPCRequest& request) const;

private:
    std::map<std::string, std::vector<const CRPCCommand*>, std::less<>> command_map;
};

extern CRPCTable tableRPC;

/** Runs a batch (a JSON array of request objects) through tableRPC, each member on
 *  a copy of request; one reply per member, in order, written compactly with "\n". */
std::string JSONRPCExecBatch(const JSONRPCRequest& request, const UniValue& batch);

/** One running call in the active-command list. */
struct RPCCommandExecutionInfo {
    std::string method;
    int64_t start; //!< microseconds since the epoch, wall clock
};

/** Keeps an entry in the active-command list for its lifetime. */
class RPCCommandExecution
{
public:
    explicit RPCCommandExecution(const std::string& method);
    ~RPCCommandExecution();
    RPCCommandExecution(const RPCCommandExecution&) = delete;
    RPCCommandExecution& operator=(const RPCCommandExecution&) = delete;

private:
    std::list<RPCCommandExecutionInfo>::iterator m_it;
};

/** A copy of the active-command list, oldest call first. */
std::vector<RPCCommandExecutionInfo> ActiveRPCCommands();

/** Whether -deprecatedrpc named feature (exactly). */
bool IsDeprecatedRPCEnabled(const std::string& feature);
/** The transaction serialisation flags of RPC output: the no-witness flag with
 *  -rpcserialversion=0, else 0. */
int RPCSerializationFlags();

#endif // ZELNO_RPC_SERVER_H
