#ifndef ZELNO_RPC_REQUEST_H
#define ZELNO_RPC_REQUEST_H

#include <rpc/protocol.h>

#include <univalue.h>

#include <any>
#include <cstdint>
#include <string>
#include <vector>

/** The error object {"code": code, "message": message}. RPC code throws it. */
UniValue JSONRPCError(int code, const std::string& message);

/** The reply object {"result", "error", "id"}; "result" is null whenever the error
 *  is not null. */
UniValue JSONRPCReplyObj(const UniValue& result, const UniValue& error, const UniValue& id);

/** The reply object written compactly, followed by exactly one "\n". */
std::string JSONRPCReply(const UniValue& result, const UniValue& error, const UniValue& id);

/** JSONRPCReply of a result already written compactly (written) and no error:
 *  byte for byte that of the value written. */
std::string JSONRPCWrittenReply(const std::string& written, const UniValue& id);

/** The request object {"method", "params", "id"}, for clients. */
UniValue JSONRPCRequestObj(const std::string& method, const UniValue& params, const UniValue& id);

/** Client side: the replies of a batch indexed by their integer ids (0, 1, 2, ...);
 *  slots no reply names stay null. Throws std::runtime_error when the input is not
 *  an array, a member is not an object or names an id outside the batch, and the
 *  JSON library's error when a member has no integer id. */
std::vector<UniValue> JSONRPCProcessBatchReply(const UniValue& in);

/** One call of a command, owned by the thread that serves it. */
class JSONRPCRequest
{
public:
    enum Mode : int32_t {
        RUN_COMMAND = 0,    //!< run the command
        RENDER_HELP = 1,    //!< the command throws its help text
        LIST_ARG_NAMES = 2, //!< the command answers with its argument map
    };

    UniValue id;              //!< the caller's id, echoed in the reply; null when absent
    std::string method;
    UniValue params;          //!< array (positional) or object (named)
    Mode mode{RUN_COMMAND};   //!< set by the command table only; outside calls run
    std::string uri;          //!< HTTP path; "/wallet/<name>" selects a wallet
    std::string auth_user;
    std::string peer_addr;
    std::any context;         //!< what handlers need to reach the node or wallet
    /** Set only by a caller that writes the reply itself (the HTTP server's
     *  single calls): a command whose result is large and already kept as text
     *  may leave it here, written compactly, and return null. Every other
     *  caller gets the value. */
    std::string* written_result{nullptr};

    /** Fills id, method and params from one request object; the other members stay
     *  as the caller set them. Throws an error object (-32600) on a malformed
     *  request, after id (and method, when it is a string) were copied so the error
     *  reply can carry the caller's id. Logs the call in the "rpc" category. */
    void parse(const UniValue& request);
};

#endif // ZELNO_RPC_REQUEST_H
