// Any request target and body through the REST handlers, as the server hands
// them over, on a regtest node of a few blocks and one pool transaction. Input:
// a byte choosing the endpoint, a byte choosing the suffix, the rest of the
// target up to the first zero byte (bytes 1 to 7 stand for the hex of the five
// blocks, the pool transaction and the first block's coinbase), then the body.
// Every request gets one reply: a refusal in text, or the asked format.
#include <chain.h>
#include <chainparams.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <rest.h>
#include <rpc/server.h>
#include <sync.h>
#include <txmempool.h>
#include <univalue.h>
#include <util/strencodings.h>

#include <test/fuzz/args_common.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/http_request.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/node_stack.h>
#include <test/lib/mempool_entry.h>

#include <any>
#include <array>
#include <cassert>
#include <string>
#include <vector>

namespace {

struct Stack {
    fuzz_node::ChainStack chain;
    /** What bytes 1 to 7 of the target stand for. */
    std::vector<std::string> names;
};
Stack* g_stack = nullptr;

void Initialize()
{
    fuzz_args::DropLogLines();
    fuzz_node::SetUpNode();
    static Stack stack;
    for (const CBlockIndex* block : stack.chain.blocks) stack.names.push_back(block->GetBlockHash().GetHex());
    CBlock first;
    assert(node::ReadBlockFromDisk(first, stack.chain.blocks[1], Params().GetConsensus()));
    const CTransactionRef spend = MakeTransactionRef(test::SpendingTx({COutPoint(first.vTransactions[0]->GetHash(), 0)}));
    {
        CTxMemPool& pool = *stack.chain.node.mempool;
        LOCK2(cs_main, pool.cs_pool);
        pool.addUnchecked(test::MempoolEntryBuilder().Fee(1000).FromTx(spend));
    }
    stack.names.push_back(spend->GetHash().GetHex());
    stack.names.push_back(first.vTransactions[0]->GetHash().GetHex());
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
    g_stack = &stack;
}

/** Hex text and a line feed; no bytes give the line feed alone. */
bool IsHexLine(const std::string& body)
{
    return !body.empty() && body.back() == '\n' && (body.size() == 1 || IsHex(body.substr(0, body.size() - 1)));
}

} // namespace

FUZZ_TARGET_INIT(rest_requests, Initialize)
{
    static constexpr std::array<const char*, 10> endpoints{
        "/rest/tx/", "/rest/block/notxdetails/", "/rest/block/", "/rest/chaininfo", "/rest/mempool/info",
        "/rest/mempool/contents", "/rest/headers/", "/rest/getutxos", "/rest/blockhashbyheight/", "/rest/"};
    static constexpr std::array<const char*, 5> suffixes{"", ".json", ".hex", ".bin", ""};
    size_t pos = 0;
    auto byte = [&]() -> uint8_t { return pos < buffer.size() ? buffer[pos++] : 0; };
    const std::string endpoint = endpoints[byte() % endpoints.size()];
    const uint8_t suffix_choice = byte() % suffixes.size();
    std::string middle;
    while (pos < buffer.size() && buffer[pos] != 0) {
        const uint8_t c = buffer[pos++];
        if (c >= 1 && c <= g_stack->names.size()) {
            middle += g_stack->names[c - 1];
        } else {
            middle += static_cast<char>(c);
        }
    }
    const std::string body = pos < buffer.size() ? std::string(buffer.begin() + pos + 1, buffer.end()) : "";
    // The last choice leaves the suffix to the bytes.
    const std::string target = endpoint + middle + (suffix_choice == 4 ? "" : suffixes[suffix_choice]);

    const std::any context{&g_stack->chain.node};
    bool dispatched = false;
    const fuzz_http::Reply reply = fuzz_http::Serve(EVHTTP_REQ_GET, target, {}, body, [&](HTTPRequest* req) {
        dispatched = DispatchREST(context, req, target);
        if (!dispatched) req->WriteReply(HTTP_NOT_FOUND);
    });
    if (!dispatched) {
        assert(target.rfind("/rest/", 0) == 0 && reply.status == HTTP_NOT_FOUND);
        return;
    }
    const std::string type = reply.Header("Content-Type");
    switch (reply.status) {
    case HTTP_OK:
        if (type == "application/json") {
            UniValue value;
            assert(!reply.body.empty() && reply.body.back() == '\n' && value.read(reply.body));
        } else if (type == "text/plain") {
            assert(IsHexLine(reply.body));
        } else {
            assert(type == "application/octet-stream");
        }
        break;
    case HTTP_BAD_REQUEST:
    case HTTP_NOT_FOUND:
        assert(type == "text/plain" && reply.body.size() >= 2 && reply.body.compare(reply.body.size() - 2, 2, "\r\n") == 0);
        break;
    case HTTP_INTERNAL_SERVER_ERROR:
        // Only a JSON renderer that failed (a block whose undo data is not there)
        // answers so: never a handler that forgot to reply.
        assert(type == "text/plain" && reply.body != "Unhandled request");
        assert(target.rfind("/rest/block/", 0) == 0 || target.rfind("/rest/chaininfo", 0) == 0);
        break;
    default:
        assert(false);
    }
}
