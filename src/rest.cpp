/*
 * Answers HTTP requests under /rest/ for transactions, blocks, headers, block hashes, chain and
 * mempool data and unspent outputs. StartREST registers the rows of uri_prefixes with the HTTP
 * server, while DispatchREST walks the same table for a caller that already holds the path. A
 * handler first refuses during warmup, then typically splits off the format suffix, validates what
 * is left, collects its data under cs_main and answers as binary, hex or JSON. Helpers that fail
 * have already sent the error reply, so a handler must return at once and write nothing more.
 */
#include <rest.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <core_io.h>
#include <httpserver.h>
#include <index/txindex.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <primitives/block.h>
#include <rpc/blockchain.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <serialize.h>
#include <streams.h>
#include <sync.h>
#include <util/strprintf.h>
#include <txmempool.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <validation.h>
#include <version.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>

namespace {

// ParseDataFormat matches name against the text after the last dot. The row with the empty name is
// left out of the list shown to clients.
struct FormatName {
    RestFormat format;
    const char* name;
};

constexpr std::array<FormatName, 4> rf_names{{
    {RestFormat::FORMAT_UNDEFINED, ""},
    {RestFormat::FORMAT_BIN, "bin"},
    {RestFormat::FORMAT_HEX, "hex"},
    {RestFormat::FORMAT_JSON, "json"},
}};

/** One found output of a UTXO reply, in the utxos message's record layout. */
struct CCoin {
    uint32_t nHeight{0};
    CTxOut out;

    CCoin() = default;
    // Just the height and the output are kept. The output is moved out, so the source coin must
    // not be used for it afterwards.
    explicit CCoin(Coin&& in) : nHeight(in.nHeight), out(std::move(in.out)) {}

    SERIALIZE_METHODS(CCoin, obj)
    {
        uint32_t tx_version{0}; // always written as 0, read and dropped
        READWRITE(tx_version, obj.nHeight, obj.out);
    }
};

std::string AvailableDataFormatsString()
{
    std::string formats;
    for (const FormatName& row : rf_names) {
        if (row.name[0] == '\0') continue;
        // The separator goes in front of every name but the first, which gives ".bin, .hex,
        // .json".
        if (!formats.empty()) formats += ", ";
        formats += std::string(".") + row.name;
    }
    return formats;
}

// Returns false after replying, so that a handler can refuse in one statement. The request is
// finished then and must not be written to again.
bool RESTERR(HTTPRequest* req, int status, const std::string& message)
{
    req->WriteHeader("Content-Type", "text/plain");
    req->WriteReply(status, message + "\r\n");
    return false;
}

std::string FormatErrorText()
{
    return "output format not found (available: " + AvailableDataFormatsString() + ")";
}

bool FormatError(HTTPRequest* req)
{
    return RESTERR(req, HTTP_NOT_FOUND, FormatErrorText());
}

bool JsonOnlyFormatError(HTTPRequest* req)
{
    return RESTERR(req, HTTP_NOT_FOUND, "output format not found (available: json)");
}

bool Reply(HTTPRequest* req, const char* content_type, const std::string& body)
{
    req->WriteHeader("Content-Type", content_type);
    req->WriteReply(HTTP_OK, body);
    return true;
}

/** Answers bytes raw or as hex text; any other format is refused. */
bool ReplyBytes(HTTPRequest* req, RestFormat format, const std::string& bytes)
{
    switch (format) {
    case RestFormat::FORMAT_BIN:
        return Reply(req, "application/octet-stream", bytes);
    case RestFormat::FORMAT_HEX:
        return Reply(req, "text/plain", HexStr(MakeUCharSpan(bytes)) + "\n");
    default:
        return FormatError(req);
    }
}

bool ReplyJson(HTTPRequest* req, const UniValue& value)
{
    return Reply(req, "application/json", value.write() + "\n");
}

/** Answers the JSON that render builds. The chain renderers may throw (a command
 *  error, short undo data); nothing above a handler catches, so a failure is
 *  answered here as 500 with its text rather than ending the process. */
template <typename Render>
bool ReplyRenderedJson(HTTPRequest* req, Render render)
{
    std::string error;
    try {
        // render() completes before ReplyJson touches the request, so an exception thrown while
        // rendering leaves it unanswered and the 500 below is still the first reply.
        return ReplyJson(req, render());
    } catch (const UniValue& e) {
        // RPC code throws its errors as JSON objects. The message member is used when it is text;
        // otherwise the whole object is written out.
        error = find_value(e, "message").isStr() ? find_value(e, "message").get_str() : e.write();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return RESTERR(req, HTTP_INTERNAL_SERVER_ERROR, error);
}

std::string InternalBugText(const char* file, int line, const char* function, const char* what)
{
    return strprintf("%s:%d (%s)\nInternal bug detected: %s\nYou may report this issue here: %s\n", file, line,
                     function, what, ZELNO_BUGREPORT_URL);
}

node::NodeContext* GetNodeContext(const std::any& context, HTTPRequest* req)
{
    // The pointer form of any_cast yields null on a type mismatch instead of throwing, so an empty
    // or foreign context and a null node pointer both end in the 500 reply. Null tells the caller
    // that this reply has been sent.
    node::NodeContext* const* node = std::any_cast<node::NodeContext*>(&context);
    if (!node || !*node) {
        RESTERR(req, HTTP_INTERNAL_SERVER_ERROR,
                InternalBugText(__FILE__, __LINE__, "GetNodeContext", "Node context not found!"));
        return nullptr;
    }
    return *node;
}

// A missing pool is answered with 404, where the getters for the node and the chainstate manager
// answer 500. As with those, null means the reply is out.
CTxMemPool* GetMemPool(const std::any& context, HTTPRequest* req)
{
    node::NodeContext* const* node = std::any_cast<node::NodeContext*>(&context);
    if (!node || !*node || !(*node)->mempool) {
        RESTERR(req, HTTP_NOT_FOUND, "Mempool disabled or instance not found");
        return nullptr;
    }
    return (*node)->mempool.get();
}

ChainstateManager* GetChainman(const std::any& context, HTTPRequest* req)
{
    node::NodeContext* const* node = std::any_cast<node::NodeContext*>(&context);
    if (!node || !*node || !(*node)->chainman) {
        RESTERR(req, HTTP_INTERNAL_SERVER_ERROR,
                InternalBugText(__FILE__, __LINE__, "GetChainman", "Chainman disabled or instance not found!"));
        return nullptr;
    }
    return (*node)->chainman.get();
}

// True lets the handler go on; on false the 503 with the warmup status has been sent. Handlers
// call this before anything else, as chain state may not be loaded yet.
bool CheckWarmup(HTTPRequest* req)
{
    std::string status;
    if (RPCIsInWarmup(&status)) return RESTERR(req, HTTP_SERVICE_UNAVAILABLE, "Service temporarily unavailable: " + status);
    return true;
}

/** Every piece between the separators, empty ones included. */
std::vector<std::string> SplitOnSlash(std::string_view text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t slash = text.find('/', start);
        // With no slash left, the rest of the text is the last piece. Empty text gives one empty
        // piece, and "5/ab/" gives "5", "ab" and "": after a final slash start equals the text's
        // size, which substr accepts.
        parts.emplace_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

/** A decimal count read leniently: leading blanks and a sign allowed, stops at
 *  the first non-digit, no digits read as 0, saturates at the int32 range. */
int32_t LenientCount(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // At most one sign is consumed, so "--5" stops at the second sign and reads as 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The bound is one above INT32_MAX so that "-2147483648" is read exactly. Stopping here
        // also keeps value from overflowing however many digits follow: "99999999999" stops at
        // 9999999999 and is clamped to 2147483647.
        if (value > int64_t{INT32_MAX} + 1) break;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The bytes of obj in network form. Callers may combine serialization flags into version, which is
// how RPCSerializationFlags() reaches the object's own writer.
template <typename T>
std::string Serialized(const T& obj, int version)
{
    CDataStream stream(SER_NETWORK, version);
    stream << obj;
    return stream.str();
}

bool rest_tx(const std::any& context, HTTPRequest* req, const std::string& target)
{
    if (!CheckWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseDataFormat(param, target);
    uint256 hash;
    // The hash is checked before the format, so a bad hash with an unknown suffix gets 400 rather
    // than 404.
    if (!ParseHashStr(param, hash)) return RESTERR(req, HTTP_BAD_REQUEST, "Invalid hash: " + param);

    // Waits for the transaction index, if there is one, to catch up with the current chain.
    // Without this a transaction in a block connected just now could be reported as not found.
    if (g_txindex) g_txindex->BlockUntilSyncedToCurrentChain();
    const node::NodeContext* node = GetNodeContext(context, req);
    if (!node) return false;
    uint256 block_hash;
    const CTransactionRef tx = GetTransaction(nullptr, node->mempool.get(), hash, Params().GetConsensus(), block_hash);
    if (!tx) return RESTERR(req, HTTP_NOT_FOUND, param + " not found");

    switch (format) {
    case RestFormat::FORMAT_BIN:
    case RestFormat::FORMAT_HEX:
        return ReplyBytes(req, format, Serialized(*tx, PROTOCOL_VERSION | RPCSerializationFlags()));
    case RestFormat::FORMAT_JSON: {
        UniValue obj(UniValue::VOBJ);
        TxToUniv(*tx, block_hash, obj, /*include_hex=*/true, /*serialize_flags=*/0, /*undo=*/nullptr);
        return ReplyJson(req, obj);
    }
    default:
        return FormatError(req);
    }
}

// Shared by both block handlers. tx_details matters for JSON alone, since the binary and hex forms
// are the serialized block either way.
bool rest_block(const std::any& context, HTTPRequest* req, const std::string& target, bool tx_details)
{
    if (!CheckWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseDataFormat(param, target);
    uint256 hash;
    if (!ParseHashStr(param, hash)) return RESTERR(req, HTTP_BAD_REQUEST, "Invalid hash: " + param);
    ChainstateManager* chainman = GetChainman(context, req);
    if (!chainman) return false;

    CBlock block;
    const CBlockIndex* tip;
    const CBlockIndex* index;
    {
        // Lookup, pruned check and disk read share one hold of cs_main, so the block cannot be
        // pruned between the check and the read. tip is taken under the same hold, so that it and
        // index come from one chain state. Rendering waits until the lock is released.
        LOCK(cs_main);
        tip = chainman->ActiveChainstate().m_chain.Tip();
        index = chainman->m_blockman.LookupBlockIndex(hash);
        if (!index) return RESTERR(req, HTTP_NOT_FOUND, param + " not found");
        // A pruned block still has its index entry, so it gets a message of its own here instead
        // of looking like an unknown hash.
        if (node::IsBlockPruned(index)) return RESTERR(req, HTTP_NOT_FOUND, param + " not available (pruned data)");
        if (!node::ReadBlockFromDisk(block, index, Params().GetConsensus())) {
            return RESTERR(req, HTTP_NOT_FOUND, param + " not found");
        }
    }
    if (format == RestFormat::FORMAT_JSON) {
        return ReplyRenderedJson(req, [&] { return blockToJSON(block, tip, index, tx_details); });
    }
    // An undefined format also arrives here and gets its 404 from the default case of ReplyBytes.
    return ReplyBytes(req, format, Serialized(block, PROTOCOL_VERSION | RPCSerializationFlags()));
}

bool rest_block_extended(const std::any& context, HTTPRequest* req, const std::string& target)
{
    return rest_block(context, req, target, true);
}

bool rest_block_notxdetails(const std::any& context, HTTPRequest* req, const std::string& target)
{
    return rest_block(context, req, target, false);
}

bool rest_chaininfo(const std::any& context, HTTPRequest* req, const std::string& target)
{
    if (!CheckWarmup(req)) return false;
    std::string param;
    if (ParseDataFormat(param, target) != RestFormat::FORMAT_JSON) return JsonOnlyFormatError(req);
    // Runs the getblockchaininfo command in process with an empty parameter list. The context has
    // to be handed on, because RPC commands find their node through it.
    JSONRPCRequest request;
    request.context = context;
    request.params = UniValue(UniValue::VARR);
    return ReplyRenderedJson(req, [&] { return getblockchaininfo().HandleRequest(request); });
}

/** The pool summary, or the verbose pool contents, in JSON only. */
bool rest_mempool(const std::any& context, HTTPRequest* req, const std::string& target, bool contents)
{
    if (!CheckWarmup(req)) return false;
    const CTxMemPool* pool = GetMemPool(context, req);
    if (!pool) return false;
    std::string param;
    if (ParseDataFormat(param, target) != RestFormat::FORMAT_JSON) return JsonOnlyFormatError(req);
    return ReplyJson(req, contents ? MempoolToJSON(*pool, /*verbose=*/true) : MempoolInfoToJSON(*pool));
}

bool rest_mempool_info(const std::any& context, HTTPRequest* req, const std::string& target)
{
    return rest_mempool(context, req, target, false);
}

bool rest_mempool_contents(const std::any& context, HTTPRequest* req, const std::string& target)
{
    return rest_mempool(context, req, target, true);
}

bool rest_headers(const std::any& context, HTTPRequest* req, const std::string& target)
{
    if (!CheckWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseDataFormat(param, target);
    // The suffix is already gone: "5/<hash>.bin" has become "5/<hash>", which must split into
    // exactly two pieces, the count and the hash.
    const std::vector<std::string> parts = SplitOnSlash(param);
    if (parts.size() != 2) {
        return RESTERR(req, HTTP_BAD_REQUEST, "No header count specified. Use /rest/headers/<count>/<hash>.<ext>.");
    }
    const int32_t count = LenientCount(parts[0]);
    // Text without digits reads as 0 and a huge number as INT32_MAX, so both fall outside 1 to
    // 2000. The lower bound also keeps a negative number out of the cast to size_t in the loop
    // below.
    if (count < 1 || count > 2000) return RESTERR(req, HTTP_BAD_REQUEST, "Header count out of range: " + parts[0]);
    uint256 hash;
    if (!ParseHashStr(parts[1], hash)) return RESTERR(req, HTTP_BAD_REQUEST, "Invalid hash: " + parts[1]);
    ChainstateManager* chainman = GetChainman(context, req);
    if (!chainman) return false;

    std::vector<const CBlockIndex*> headers;
    const CBlockIndex* tip;
    {
        LOCK(cs_main);
        const CChain& active = chainman->ActiveChainstate().m_chain;
        tip = active.Tip();
        const CBlockIndex* index = chainman->m_blockman.LookupBlockIndex(hash);
        // Walks from the named block towards the tip and ends at count headers or when Next
        // returns null after the tip. A count of 5 asked two blocks below the tip gives three
        // headers. A hash that is unknown or off the active chain gives an empty list, not an
        // error.
        while (index && active.Contains(index)) {
            headers.push_back(index);
            if (headers.size() == static_cast<size_t>(count)) break;
            index = active.Next(index);
        }
    }
    if (format == RestFormat::FORMAT_JSON) {
        UniValue array(UniValue::VARR);
        for (const CBlockIndex* index : headers) array.push_back(blockheaderToJSON(tip, index));
        return ReplyJson(req, array);
    }
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
    // Headers follow each other with no count in front, so a client derives their number from the
    // length: three headers of 80 bytes make 240.
    for (const CBlockIndex* index : headers) stream << index->GetBlockHeader();
    return ReplyBytes(req, format, stream.str());
}

bool rest_blockhash_by_height(const std::any& context, HTTPRequest* req, const std::string& target)
{
    if (!CheckWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseDataFormat(param, target);
    int32_t height = 0;
    // ParseInt32 is strict where LenientCount is not: "12x" is refused here instead of being read
    // as 12.
    if (!ParseInt32(param, &height) || height < 0) {
        return RESTERR(req, HTTP_BAD_REQUEST, "Invalid height: " + SanitizeString(param));
    }
    ChainstateManager* chainman = GetChainman(context, req);
    if (!chainman) return false;
    uint256 hash;
    {
        LOCK(cs_main);
        const CChain& active = chainman->ActiveChainstate().m_chain;
        // Height check and access must share one hold of cs_main. Otherwise the chain could get
        // shorter in between, and active[height] would be null when it is dereferenced.
        if (height > active.Height()) return RESTERR(req, HTTP_NOT_FOUND, "Block height out of range");
        hash = active[height]->GetBlockHash();
    }
    switch (format) {
    case RestFormat::FORMAT_BIN:
        // The binary reply is the hash in its stored byte order, while GetHex prints the bytes
        // reversed, as hashes are usually shown. That is why the hex case does not go through
        // ReplyBytes.
        return Reply(req, "application/octet-stream", std::string(hash.begin(), hash.end()));
    case RestFormat::FORMAT_HEX:
        return Reply(req, "text/plain", hash.GetHex() + "\n");
    case RestFormat::FORMAT_JSON: {
        UniValue obj(UniValue::VOBJ);
        obj.pushKV("blockhash", hash.GetHex());
        return ReplyJson(req, obj);
    }
    default:
        return FormatError(req);
    }
}

bool rest_getutxos(const std::any& context, HTTPRequest* req, const std::string& target)
{
    if (!CheckWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseDataFormat(param, target);
    UtxoQuery query;
    if (const std::optional<RestError> error = ParseUtxoQuery(param, format, req->ReadBody(), query)) {
        return RESTERR(req, error->first, error->second);
    }
    ChainstateManager* chainman = GetChainman(context, req);
    if (!chainman) return false;

    std::vector<bool> hits;
    std::vector<CCoin> coins;
    int height = 0;
    uint256 tip_hash;
    // Appends one hit per queried outpoint, in query order and duplicates included, while coins
    // receives just those found. Height and tip hash are read under the same lock, so the reply
    // describes a single chain state. The caller must hold cs_main, and also the pool's lock when
    // it passes the node's own pool.
    const auto lookup = [&](const CCoinsView& view, const CTxMemPool& pool) {
        for (const COutPoint& outpoint : query.outpoints) {
            Coin coin;
            // An output that a pool transaction already spends counts as missing, even though the
            // coins view may still hold it.
            const bool hit = !pool.isSpent(outpoint) && view.GetCoin(outpoint, coin);
            hits.push_back(hit);
            if (hit) coins.emplace_back(std::move(coin));
        }
        const CChain& active = chainman->ActiveChainstate().m_chain;
        height = active.Height();
        tip_hash = active.Tip()->GetBlockHash();
    };
    if (query.check_mempool) {
        const CTxMemPool* pool = GetMemPool(context, req);
        if (!pool) return false;
        // Both locks are held for the whole lookup, so that chain and pool cannot change between
        // two outpoints. Keep cs_main first: taking the two in differing orders could deadlock.
        LOCK2(cs_main, pool->cs_pool);
        // Layers the pool over the chain's coins, so outputs created by unconfirmed transactions
        // are found as well.
        CCoinsViewMemPool view(&chainman->ActiveChainstate().CoinsTip(), *pool);
        lookup(view, *pool);
    } else {
        // An empty pool reports nothing as spent, so the same lookup answers from the chain's
        // coins alone.
        const CTxMemPool empty_pool(nullptr, 0);
        LOCK(cs_main);
        lookup(chainman->ActiveChainstate().CoinsTip(), empty_pool);
    }

    // Rounds up to whole bytes: 9 outpoints take (9 + 7) / 8 = 2 bytes.
    std::vector<unsigned char> bitmap((hits.size() + 7) / 8, 0);
    std::string bitmap_text;
    for (size_t i = 0; i < hits.size(); ++i) {
        // Outpoint 0 is the lowest bit of the first byte, and outpoint 9 is bit 1 of the second.
        // The text form runs from left to right instead: hits on the first and third of three
        // outpoints give "101" and the byte 0x05.
        if (hits[i]) bitmap[i / 8] |= static_cast<unsigned char>(1 << (i % 8));
        bitmap_text += hits[i] ? '1' : '0';
    }

    if (format == RestFormat::FORMAT_JSON) {
        UniValue obj(UniValue::VOBJ);
        obj.pushKV("chainHeight", height);
        obj.pushKV("chaintipHash", tip_hash.GetHex());
        obj.pushKV("bitmap", bitmap_text);
        UniValue utxos(UniValue::VARR);
        for (const CCoin& coin : coins) {
            UniValue entry(UniValue::VOBJ);
            entry.pushKV("height", static_cast<int64_t>(coin.nHeight));
            entry.pushKV("value", ValueFromAmount(coin.out.nValue));
            UniValue script(UniValue::VOBJ);
            ScriptPubKeyToUniv(coin.out.scriptPubKey, script, /*include_hex=*/true);
            entry.pushKV("scriptPubKey", script);
            utxos.push_back(entry);
        }
        obj.pushKV("utxos", utxos);
        return ReplyJson(req, obj);
    }
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
    // The order of these fields is the reply's binary layout. Misses leave no gap in coins, so a
    // client needs the bitmap to tell which outpoint each record belongs to.
    stream << height << tip_hash << bitmap << coins;
    return ReplyBytes(req, format, stream.str());
}

using RestHandler = bool (*)(const std::any& context, HTTPRequest* req, const std::string& target);

// One route. A prefix that extends another must stand before it in the table:
// "/rest/block/notxdetails/" after "/rest/block/" would lose its requests to the shorter one,
// which would take "notxdetails/" for part of the hash. "/rest/blockhashbyheight/" may stand
// anywhere, as it differs from "/rest/block/" at the last slash.
struct UriPrefix {
    const char* prefix;
    RestHandler handler;
};

// Order matters: the server takes the first prefix that matches.
constexpr std::array<UriPrefix, 9> uri_prefixes{{
    {"/rest/tx/", rest_tx},
    {"/rest/block/notxdetails/", rest_block_notxdetails},
    {"/rest/block/", rest_block_extended},
    {"/rest/chaininfo", rest_chaininfo},
    {"/rest/mempool/info", rest_mempool_info},
    {"/rest/mempool/contents", rest_mempool_contents},
    {"/rest/headers/", rest_headers},
    {"/rest/getutxos", rest_getutxos},
    {"/rest/blockhashbyheight/", rest_blockhash_by_height},
}};

} // namespace

RestFormat ParseDataFormat(std::string& param, const std::string& text)
{
    // The last dot decides. "ab.json" gives "ab" and JSON; "ab.xml" matches no row, so param keeps
    // the whole text and the format is undefined. "ab." matches the empty name, which is undefined
    // too but leaves "ab" in param.
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos) {
        param = text;
        return RestFormat::FORMAT_UNDEFINED;
    }
    const std::string suffix = text.substr(dot + 1);
    for (const FormatName& row : rf_names) {
        if (suffix == row.name) {
            param = text.substr(0, dot);
            return row.format;
        }
    }
    param = text;
    return RestFormat::FORMAT_UNDEFINED;
}

// Outpoints come from the path or from posted bytes, not from both. A null result means success;
// after an error query may be partly filled and is not to be used.
std::optional<RestError> ParseUtxoQuery(const std::string& param, RestFormat format, const std::string& body,
                                        UtxoQuery& query)
{
    query = UtxoQuery{};
    std::vector<std::string> parts;
    // The route's prefix has no closing slash, so param begins with one, which is dropped here:
    // "/checkmempool/<txid>-0" splits into "checkmempool" and "<txid>-0". A lone "/" counts as no
    // input.
    if (param.size() > 1) parts = SplitOnSlash(std::string_view(param).substr(1));
    if (body.empty() && parts.empty()) return RestError{HTTP_BAD_REQUEST, "Error: empty request"};

    const bool uri_inputs = !parts.empty();
    if (uri_inputs) {
        query.check_mempool = parts[0] == "checkmempool";
        for (size_t i = query.check_mempool ? 1 : 0; i < parts.size(); ++i) {
            const std::string& part = parts[i];
            const size_t dash = part.find('-');
            const std::string txid = dash == std::string::npos ? part : part.substr(0, dash);
            const std::string index = dash == std::string::npos ? part : part.substr(dash + 1);
            int32_t n = 0;
            if (!ParseInt32(index, &n) || !IsHex(txid)) return RestError{HTTP_BAD_REQUEST, "Parse error"};
            query.outpoints.emplace_back(uint256S(txid), static_cast<uint32_t>(n));
        }
        // Reached with the flag alone, since each further piece either adds an outpoint or has
        // already returned an error.
        if (query.outpoints.empty()) return RestError{HTTP_BAD_REQUEST, "Error: empty request"};
    }

    switch (format) {
    case RestFormat::FORMAT_HEX:
    case RestFormat::FORMAT_BIN: {
        std::string raw = body;
        if (format == RestFormat::FORMAT_HEX) {
            const std::vector<unsigned char> bytes = ParseHex(body);
            raw.assign(bytes.begin(), bytes.end());
        }
        // With nothing posted, the outpoints read from the path stand.
        if (raw.empty()) break;
        if (uri_inputs) {
            return RestError{HTTP_BAD_REQUEST, "Combination of URI scheme inputs and raw post data is not allowed"};
        }
        try {
            CDataStream stream(MakeUCharSpan(raw), SER_NETWORK, PROTOCOL_VERSION);
            uint8_t check_mempool = 0;
            // The posted layout is one flag byte, any nonzero value asking for the mempool check,
            // followed by a serialized vector of outpoints. Data that ends too early makes the
            // stream throw, which is answered as a parse error.
            stream >> check_mempool >> query.outpoints;
            query.check_mempool = check_mempool != 0;
        } catch (const std::exception&) {
            return RestError{HTTP_BAD_REQUEST, "Parse error"};
        }
        break;
    }
    case RestFormat::FORMAT_JSON:
        // JSON requests name their outpoints in the path, so a body alone is not enough.
        if (!uri_inputs) return RestError{HTTP_BAD_REQUEST, "Error: empty request"};
        break;
    default:
        return RestError{HTTP_NOT_FOUND, FormatErrorText()};
    }

    // Comes after both sources have been read, so one limit holds for path and posted outpoints
    // alike.
    if (query.outpoints.size() > MAX_GETUTXOS_OUTPOINTS) {
        return RestError{HTTP_BAD_REQUEST, strprintf("Error: max outpoints exceeded (max: %d, tried: %d)",
                                                     MAX_GETUTXOS_OUTPOINTS, query.outpoints.size())};
    }
    return std::nullopt;
}

// True means that a prefix matched and its handler ran, whatever status it replied with, as the
// handler's own result is dropped. On false nothing has been written and the caller still owes the
// reply.
bool DispatchREST(const std::any& context, HTTPRequest* req, const std::string& target)
{
    for (const UriPrefix& row : uri_prefixes) {
        const std::string_view prefix{row.prefix};
        if (target.compare(0, prefix.size(), prefix) != 0) continue;
        row.handler(context, req, target.substr(prefix.size()));
        return true;
    }
    return false;
}

void StartREST(const std::any& context)
{
    for (const UriPrefix& row : uri_prefixes) {
        // Context and handler are captured by value, because the closure runs long after this call
        // has returned. The false asks for a prefix match rather than an exact one.
        RegisterHTTPHandler(row.prefix, false, [context, handler = row.handler](HTTPRequest* req, const std::string& path) {
            return handler(context, req, path);
        });
    }
}

void InterruptREST() {}

void StopREST()
{
    // Prefix and flag must be the same as in StartREST, since together they identify the
    // registration to remove.
    for (const UriPrefix& row : uri_prefixes) UnregisterHTTPHandler(row.prefix, false);
}
