/*
 * Checks the REST interface on two levels: the suffix and UTXO-query parsers are called directly
 * with tables of input, and the endpoints are then asked over HTTP. The fixture mines a chain of
 * 103 blocks, lends its chain state and mempool to a node context, and starts a server in the same
 * process. Replies are compared with what the serializers and the RPC helpers give for the same
 * objects. A test that needs a mempool transaction submits it before StartServer, because the
 * fixture's own pointers are empty until StopServer moves them back. The last test reads the
 * replies through a curl process.
 */
#include <rest.h>

#include <chain.h>
#include <core_io.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <rpc/blockchain.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <serialize.h>
#include <streams.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <validation.h>
#include <version.h>

#include <test/lib_node/validation_fixture.h>
#include <test/rpc/http_test_util.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// --- The suffix and UTXO-query readers on their own ---

TEST(RestParseTest, DataFormatSplitsAtTheLastKnownSuffix)
{
    // text goes in; param is what must be left after the suffix is cut, and format is what the
    // suffix names.
    struct Case {
        std::string text, param;
        RestFormat format;
    };
    // Suffixes are matched in lower case and only at the very end, so "a.b.json" loses one part
    // and "abc.json?x=1" loses none. An unknown suffix stays in the text, but the lone dot of
    // "abc." is cut although it names no format.
    const std::vector<Case> cases = {
        {"abc.bin", "abc", RestFormat::FORMAT_BIN},
        {"abc.hex", "abc", RestFormat::FORMAT_HEX},
        {"a.b.json", "a.b", RestFormat::FORMAT_JSON},
        {"abc", "abc", RestFormat::FORMAT_UNDEFINED},
        {"abc.xml", "abc.xml", RestFormat::FORMAT_UNDEFINED},
        {"abc.JSON", "abc.JSON", RestFormat::FORMAT_UNDEFINED},
        {"abc.json?x=1", "abc.json?x=1", RestFormat::FORMAT_UNDEFINED},
        {"abc.", "abc", RestFormat::FORMAT_UNDEFINED},
        {"", "", RestFormat::FORMAT_UNDEFINED},
    };
    for (const Case& c : cases) {
        // The old content shows that param is written in the undefined and empty cases too.
        std::string param = "stale";
        EXPECT_EQ(ParseDataFormat(param, c.text), c.format) << c.text;
        EXPECT_EQ(param, c.param) << c.text;
    }
}

// Path text for n outpoints of one made-up txid with the indexes 0 to n-1. It begins with a slash,
// so it can follow "/checkmempool" or "/rest/getutxos" directly; n = 0 gives an empty string.
std::string Outpoints(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) text += "/" + std::string(64, 'a') + "-" + std::to_string(i);
    return text;
}

// Several rows break more than one rule at once, so the expected text also fixes which check comes
// first.
TEST(RestParseTest, UtxoQueryRefusalsFollowTheTable)
{
    const std::string format_text = "output format not found (available: .bin, .hex, .json)";
    struct Case {
        std::string param;
        RestFormat format;
        std::string body;
        int status; // 0: accepted
        std::string text;
    };
    // One flag byte, a count of 1, 32 hash bytes and the index 2 in little-endian order, 38 bytes
    // in all. The length 4 has to be given because the literal contains zero bytes, at which a
    // plain C string would end.
    const std::string raw_one = std::string(1, '\1') + std::string(1, '\1') + std::string(32, '\x11') + std::string("\x02\0\0\0", 4);
    // The flag byte alone, raw or as "00" in hex, ends before the count and is a parse error. The
    // row with 0xfe announces 4294967295 outpoints in a compact size and is refused as well. A
    // JSON query does not read the body at all, and "checkmempool" does not count towards the
    // limit of 15. Bytes after the last announced outpoint are ignored.
    const std::vector<Case> cases = {
        {"", RestFormat::FORMAT_JSON, "", 400, "Error: empty request"},
        {"/", RestFormat::FORMAT_BIN, "", 400, "Error: empty request"},
        {"/checkmempool", RestFormat::FORMAT_JSON, "", 400, "Error: empty request"},
        {"/ab", RestFormat::FORMAT_JSON, "", 400, "Parse error"},
        {"/" + std::string(64, 'a') + "-x", RestFormat::FORMAT_JSON, "", 400, "Parse error"},
        {"/abc-1", RestFormat::FORMAT_JSON, "", 400, "Parse error"}, // odd length is not hex
        {"/12/", RestFormat::FORMAT_JSON, "", 400, "Parse error"},   // the empty part after the slash
        {"/12", RestFormat::FORMAT_UNDEFINED, "", 404, format_text},
        {"/12", RestFormat::FORMAT_BIN, "00", 400, "Combination of URI scheme inputs and raw post data is not allowed"},
        {"", RestFormat::FORMAT_BIN, std::string(1, '\0'), 400, "Parse error"},
        {"", RestFormat::FORMAT_HEX, "00", 400, "Parse error"},
        {"", RestFormat::FORMAT_BIN, std::string("\0\xfe\xff\xff\xff\xff", 6), 400, "Parse error"},
        {"", RestFormat::FORMAT_JSON, "anything", 400, "Error: empty request"},
        {Outpoints(15), RestFormat::FORMAT_JSON, "", 0, ""},
        {Outpoints(16), RestFormat::FORMAT_JSON, "", 400, "Error: max outpoints exceeded (max: 15, tried: 16)"},
        {"/checkmempool" + Outpoints(16), RestFormat::FORMAT_BIN, "", 400,
         "Error: max outpoints exceeded (max: 15, tried: 16)"},
        {"", RestFormat::FORMAT_HEX, "zz", 0, ""}, // decodes to nothing: zero outpoints
        {"", RestFormat::FORMAT_BIN, raw_one + "trailing", 0, ""},
    };
    for (const Case& c : cases) {
        // A new query for each row keeps outpoints of an earlier row out of the next one.
        UtxoQuery query;
        const std::optional<RestError> error = ParseUtxoQuery(c.param, c.format, c.body, query);
        if (c.status == 0) {
            EXPECT_FALSE(error.has_value()) << c.param << " " << (error ? error->second : "");
        } else {
            // Stops here when there is no error, since the next line dereferences it.
            ASSERT_TRUE(error.has_value()) << c.param;
            EXPECT_EQ(*error, RestError(c.status, c.text)) << c.param;
        }
    }
}

TEST(RestParseTest, UtxoQueryReadsTargetAndBody)
{
    // Both parses below fill this one object, so the size of 1 after the second also shows that
    // the two outpoints of the first were replaced, not added to.
    UtxoQuery query;
    // Without "-" the same text is txid and index.
    ASSERT_FALSE(ParseUtxoQuery("/checkmempool/12/" + std::string(64, 'f') + "--1", RestFormat::FORMAT_JSON, "", query));
    EXPECT_TRUE(query.check_mempool);
    ASSERT_EQ(query.outpoints.size(), 2u);
    // The text "12" is read twice: as hex it is the txid 0x12, as decimal it is the index 12.
    EXPECT_EQ(query.outpoints[0], COutPoint(uint256S("12"), 12));
    // The first "-" separates txid and index, which leaves "-1" as the index text; stored in 32
    // unsigned bits it becomes 0xFFFFFFFF.
    EXPECT_EQ(query.outpoints[1], COutPoint(uint256S(std::string(64, 'f')), 0xFFFFFFFFu));

    // The body record: check_mempool byte, count, (txid, index) in internal order.
    const std::string raw = std::string(1, '\x07') + std::string(1, '\1') + std::string(32, '\x11') + std::string("\x02\0\0\0", 4);
    ASSERT_FALSE(ParseUtxoQuery("", RestFormat::FORMAT_HEX, HexStr(MakeUCharSpan(raw)), query));
    // The flag byte was 0x07, so a value other than 1 also reads as true.
    EXPECT_TRUE(query.check_mempool);
    ASSERT_EQ(query.outpoints.size(), 1u);
    EXPECT_EQ(query.outpoints[0].n, 2u);
    // With 32 equal bytes the internal order and the reversed display order give the same text of
    // 64 ones.
    EXPECT_EQ(query.outpoints[0].hash, uint256S(std::string(64, '1')));
}

// --- Every endpoint over the in-process HTTP server ---

class RestHttpTest : public test::ValidationTest
{
protected:
    // The base fixture comes first because mining needs its chain. Warm-up is state of the whole
    // process, so EndWarmup does nothing when an earlier test has already ended it.
    void SetUp() override
    {
        ValidationTest::SetUp();
        test::EndWarmup();
        m_coinbases = Mine(103, test::SpendKind::P2WPKH);
    }
    // The server is stopped before the base class cleans up, so the chain state and the mempool
    // are back in the fixture's members by then.
    void TearDown() override
    {
        StopServer();
        ValidationTest::TearDown();
    }

    /** Hands the chain state and the mempool to the node context and serves REST. */
    void StartServer()
    {
        // Ownership moves, it is not shared: m_chainman and m_mempool are empty from here until
        // StopServer. Code that dereferences m_mempool, such as SubmitSpend, has to run earlier.
        m_node.chainman = std::move(m_chainman);
        m_node.mempool = std::move(m_mempool);
        // The server object exists before StartREST but begins to serve only after it, so the REST
        // handlers are in place when the first request can arrive.
        m_server = std::make_unique<test::ScopedHttpServer>();
        // REST gets a pointer to m_node, not a copy. That lets a test take a member out of the
        // context while the server runs and see the handlers miss it.
        StartREST(std::any{&m_node});
        m_server->Start();
    }
    void StopServer()
    {
        // Without a server nothing was moved. Going on would overwrite the fixture's chain state
        // and mempool with the empty pointers of m_node; the check also makes a second call
        // harmless.
        if (!m_server) return;
        // Requests are interrupted, REST is stopped and the server is destroyed before ownership
        // goes back, so no handler is still working through m_node when its members become empty.
        InterruptHTTPServer();
        InterruptREST();
        StopREST();
        m_server.reset();
        m_chainman = std::move(m_node.chainman);
        m_mempool = std::move(m_node.mempool);
    }
    // Needs a running server, as the port comes from m_server. The name gives only the default:
    // other methods and a body can be passed.
    test::HttpReply Get(const std::string& target, const std::string& body = "", const std::string& method = "GET")
    {
        return test::HttpRequestOnce(m_server->Port(), method, target, {}, body);
    }
    /** Expects the plain-text error reply. */
    void ExpectError(const std::string& target, int status, const std::string& text)
    {
        const test::HttpReply reply = Get(target);
        EXPECT_EQ(reply.status, status) << target;
        // Error bodies end in "\r\n", while the successful text and JSON replies end in a single
        // "\n".
        EXPECT_EQ(reply.body, text + "\r\n") << target;
        EXPECT_EQ(reply.Header("content-type"), "text/plain") << target;
    }
    /** A mempool transaction spending the first mature coinbase. */
    CTransactionRef SubmitSpend()
    {
        // Spends the coinbase of height 1, the most deeply buried one. Later tests rely on this
        // choice: m_coinbases[0] is the output the pool spends, while the others stay unspent.
        const CMutableTransaction tx = Spend({m_coinbases[0]}, 50000, test::SpendKind::P2WPKH);
        LOCK(cs_main);
        const MempoolAcceptResult result =
            AcceptToMemoryPool(Chainstate(), *m_mempool, MakeTransactionRef(tx), /*bypass_limits=*/false);
        // A fatal ASSERT cannot be used here, because it returns without a value and this function
        // returns one.
        EXPECT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
        return MakeTransactionRef(tx);
    }
    // The 32 bytes in internal order, as the raw replies carry them; GetHex shows the same bytes
    // reversed.
    static std::string Bytes(const uint256& hash) { return std::string(hash.begin(), hash.end()); }

    // Entry i is the coinbase of height i + 1, so entry 1 has height 2 and entry 102 belongs to
    // the tip at 103.
    std::vector<test::Spendable> m_coinbases;
    // Owns the chain state and the mempool between StartServer and StopServer.
    node::NodeContext m_node;
    // Null while no server is running, which is how StopServer knows whether there is anything to
    // undo.
    std::unique_ptr<test::ScopedHttpServer> m_server;
};

// The reply of endpoints with three forms when the target ends in no known suffix.
const std::string FORMATS = "output format not found (available: .bin, .hex, .json)";
// The reply of endpoints that know only JSON; it comes for a missing suffix and for ".bin" alike.
const std::string JSON_ONLY = "output format not found (available: json)";

TEST_F(RestHttpTest, TransactionsFromTheMempoolInEveryForm)
{
    // Submitted first, since StartServer takes the mempool away from the fixture.
    const CTransactionRef tx = SubmitSpend();
    StartServer();
    const std::string id = tx->GetHash().GetHex();

    const test::HttpReply bin = Get("/rest/tx/" + id + ".bin");
    EXPECT_EQ(bin.status, 200);
    EXPECT_EQ(bin.Header("content-type"), "application/octet-stream");
    EXPECT_EQ(HexStr(MakeUCharSpan(bin.body)), EncodeHexTx(*tx));
    // Shows that the comparison above covers witness data; for a transaction without any, it would
    // also pass if the reply left witnesses out.
    EXPECT_TRUE(tx->HasWitness());

    const test::HttpReply hex = Get("/rest/tx/" + id + ".hex");
    EXPECT_EQ(hex.Header("content-type"), "text/plain");
    // The hex form adds a newline, the binary form adds nothing.
    EXPECT_EQ(hex.body, EncodeHexTx(*tx) + "\n");

    // Methods are not looked at.
    const test::HttpReply json = Get("/rest/tx/" + id + ".json", "", "POST");
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.Header("content-type"), "application/json");
    ASSERT_EQ(json.body.back(), '\n');
    const UniValue obj = test::Json(json.body);
    EXPECT_EQ(find_value(obj, "txid").get_str(), id);
    EXPECT_EQ(find_value(obj, "hex").get_str(), EncodeHexTx(*tx));
    UniValue expected(UniValue::VOBJ);
    // The zero block hash fits a transaction that is in no block. Comparing the written text also
    // fixes the order of the keys, which the find_value checks would not notice.
    TxToUniv(*tx, uint256(), expected, true, 0, nullptr);
    EXPECT_EQ(json.body, expected.write() + "\n");

    ExpectError("/rest/tx/" + id, 404, FORMATS);
    // An unknown suffix or a query string is not cut off, so it spoils the hash and gives 400 for
    // the hash, not 404 for the format.
    ExpectError("/rest/tx/" + id + ".xml", 400, "Invalid hash: " + id + ".xml");
    ExpectError("/rest/tx/" + id + ".json?x=1", 400, "Invalid hash: " + id + ".json?x=1");
    // A well-formed id that is not found gives 404, a malformed one 400. The text quoted in the
    // error has lost its known suffix.
    ExpectError("/rest/tx/" + std::string(64, '0') + ".hex", 404, std::string(64, '0') + " not found");
    ExpectError("/rest/tx/xyz.bin", 400, "Invalid hash: xyz");
}

TEST_F(RestHttpTest, BlocksAndHeadersInEveryForm)
{
    StartServer();
    // The chain is reached through m_node because StartServer has moved the manager there, and
    // cs_main is held while it is read.
    const CBlockIndex* tip = WITH_LOCK(cs_main, return m_node.chainman->ActiveChainstate().m_chain.Tip());
    const CBlockIndex* at100 = WITH_LOCK(cs_main, return m_node.chainman->ActiveChainstate().m_chain[100]);
    const CBlockIndex* at101 = WITH_LOCK(cs_main, return m_node.chainman->ActiveChainstate().m_chain[101]);
    CBlock block;
    ASSERT_TRUE(node::ReadBlockFromDisk(block, tip, ConsensusParams()));
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
    // The network serialization of the block as stored on disk is the expected body of the raw
    // form and, as hex digits, of the hex form.
    stream << block;
    const std::string id = tip->GetBlockHash().GetHex();

    // Both routes give the same raw answers. They differ only in JSON, where the last argument of
    // blockToJSON is true for "/rest/block/" and false for the other.
    for (const std::string prefix : {"/rest/block/", "/rest/block/notxdetails/"}) {
        const test::HttpReply bin = Get(prefix + id + ".bin");
        EXPECT_EQ(bin.status, 200);
        EXPECT_EQ(bin.body, stream.str());
        EXPECT_EQ(Get(prefix + id + ".hex").body, HexStr(MakeUCharSpan(stream.str())) + "\n");
        const test::HttpReply json = Get(prefix + id + ".json");
        EXPECT_EQ(json.Header("content-type"), "application/json");
        // The requested block is the tip itself, so tip fills both index arguments.
        EXPECT_EQ(json.body, blockToJSON(block, tip, tip, prefix == "/rest/block/").write() + "\n");
        ExpectError(prefix + id, 404, FORMATS);
        ExpectError(prefix + std::string(64, '1') + ".bin", 404, std::string(64, '1') + " not found");
        // A short hash is refused here, while the UTXO query accepts "12" as a txid.
        ExpectError(prefix + "12.bin", 400, "Invalid hash: 12");
    }
    // Never the block handler with a hash beginning with notxdetails/.
    ExpectError("/rest/block/notxdetails/x.bin", 400, "Invalid hash: x");

    // Keeps its leading slash so that it can follow a header count directly.
    const std::string from100 = "/" + at100->GetBlockHash().GetHex();
    const test::HttpReply headers = Get("/rest/headers/2" + from100 + ".bin");
    EXPECT_EQ(headers.status, 200);
    // Two headers of 80 bytes. Reading them below from a shorter body would throw, so the test
    // stops here if the size is wrong.
    ASSERT_EQ(headers.body.size(), 160u);
    CDataStream two(MakeUCharSpan(headers.body), SER_NETWORK, PROTOCOL_VERSION);
    CBlockHeader first, second;
    two >> first >> second;
    EXPECT_EQ(first.GetHash(), at100->GetBlockHash());
    EXPECT_EQ(second.GetHash(), at101->GetBlockHash());
    // More than are left: up to the tip; "5abc" reads as 5.
    EXPECT_EQ(Get("/rest/headers/5abc" + from100 + ".bin").body.size(), 4u * 80);
    // 2000 is the largest count accepted, and a plus sign is allowed. From height 100 only the
    // four headers 100 to 103 are left, each 160 hex digits, and one newline follows them all: 641
    // characters.
    EXPECT_EQ(Get("/rest/headers/+2000" + from100 + ".hex").body.size(), 4u * 160 + 1);
    // Off the active chain (unknown here): empty answers in every raw form.
    EXPECT_EQ(Get("/rest/headers/3/" + std::string(64, '2') + ".bin").body, "");
    EXPECT_EQ(Get("/rest/headers/3/" + std::string(64, '2') + ".hex").body, "\n");
    const test::HttpReply json = Get("/rest/headers/2" + from100 + ".json");
    EXPECT_EQ(json.Header("content-type"), "application/json");
    UniValue two_headers(UniValue::VARR);
    two_headers.push_back(blockheaderToJSON(tip, at100));
    two_headers.push_back(blockheaderToJSON(tip, at101));
    EXPECT_EQ(json.body, two_headers.write() + "\n");
    // In JSON the answer without headers is an empty array, still not an error.
    EXPECT_EQ(Get("/rest/headers/3/" + std::string(64, '2') + ".json").body, "[]\n");
    // An unknown suffix stays in the hash text.
    ExpectError("/rest/headers/3" + from100 + ".xml", 400, "Invalid hash: " + from100.substr(1) + ".xml");
    ExpectError("/rest/headers/3" + from100, 404, FORMATS);
    ExpectError("/rest/headers/0" + from100 + ".bin", 400, "Header count out of range: 0");
    ExpectError("/rest/headers/2001" + from100 + ".bin", 400, "Header count out of range: 2001");
    // The number does not fit in 32 bits, yet it is reported as out of range with its original
    // digits, not with a wrapped value.
    ExpectError("/rest/headers/99999999999" + from100 + ".bin", 400, "Header count out of range: 99999999999");
    ExpectError("/rest/headers/" + at100->GetBlockHash().GetHex() + ".bin", 400,
                "No header count specified. Use /rest/headers/<count>/<hash>.<ext>.");
    // The double slash leaves an empty part between count and hash, so the path no longer has the
    // two parts expected, and the reply is the one for a missing count.
    ExpectError("/rest/headers/1//" + id + ".bin", 400,
                "No header count specified. Use /rest/headers/<count>/<hash>.<ext>.");
    ExpectError("/rest/headers/1/zz.bin", 400, "Invalid hash: zz");
}

TEST_F(RestHttpTest, BlockHashByHeightAndJsonOnlyEndpoints)
{
    StartServer();
    const uint256 genesis = Params().GenesisBlock().GetHash();
    const test::HttpReply hex = Get("/rest/blockhashbyheight/0.hex");
    EXPECT_EQ(hex.status, 200);
    EXPECT_EQ(hex.body, genesis.GetHex() + "\n");
    // The raw form holds the hash in internal byte order, so it is not simply the hex text above
    // decoded.
    EXPECT_EQ(Get("/rest/blockhashbyheight/0.bin").body, Bytes(genesis));
    const test::HttpReply json = Get("/rest/blockhashbyheight/103.json");
    EXPECT_EQ(json.Header("content-type"), "application/json");
    EXPECT_EQ(json.body, "{\"blockhash\":\"" + Tip()->GetBlockHash().GetHex() + "\"}\n");
    // Height 103 is the tip, so 104 is the first height refused. A number that is too high gives
    // 404; a negative one or other text gives 400.
    ExpectError("/rest/blockhashbyheight/104.json", 404, "Block height out of range");
    ExpectError("/rest/blockhashbyheight/-1.json", 400, "Invalid height: -1");
    ExpectError("/rest/blockhashbyheight/abc.json", 400, "Invalid height: abc");
    // The path is not percent-decoded, as "%41" would then read "A"; the message shows the text
    // without its percent sign.
    ExpectError("/rest/blockhashbyheight/%41.json", 400, "Invalid height: 41");
    ExpectError("/rest/blockhashbyheight/1", 404, FORMATS);

    for (const std::string target : {"/rest/chaininfo", "/rest/chaininfo.bin", "/rest/mempool/info.bin",
                                     "/rest/mempool/contents"}) {
        ExpectError(target, 404, JSON_ONLY);
    }
    // Whatever stands before ".json" is ignored.
    JSONRPCRequest request;
    // Runs the RPC command directly on the same node context. No block is added before the
    // requests below, so both answers describe the same chain state.
    request.context = &m_node;
    request.params = UniValue(UniValue::VARR);
    const std::string chaininfo = getblockchaininfo().HandleRequest(request).write() + "\n";
    for (const std::string target : {"/rest/chaininfo.json", "/rest/chaininfoXYZ.json"}) {
        const test::HttpReply reply = Get(target);
        EXPECT_EQ(reply.Header("content-type"), "application/json");
        EXPECT_EQ(reply.body, chaininfo) << target;
    }
    // The mempool endpoints look for the pool before the format.
    std::unique_ptr<CTxMemPool> pool = std::move(m_node.mempool);
    ExpectError("/rest/mempool/info.bin", 404, "Mempool disabled or instance not found");
    ExpectError("/rest/getutxos/checkmempool/12-0.json", 404, "Mempool disabled or instance not found");
    m_node.mempool = std::move(pool);
}

TEST_F(RestHttpTest, MempoolEndpointsAnswerWithTheRpcForms)
{
    const CTransactionRef tx = SubmitSpend();
    // Both expected texts are made while the fixture still owns the mempool.
    const std::string info = MempoolInfoToJSON(*m_mempool).write() + "\n";
    const std::string contents = MempoolToJSON(*m_mempool, /*verbose=*/true).write() + "\n";
    StartServer();
    const test::HttpReply info_reply = Get("/rest/mempool/info.json");
    EXPECT_EQ(info_reply.status, 200);
    EXPECT_EQ(info_reply.Header("content-type"), "application/json");
    EXPECT_EQ(info_reply.body, info);
    // Makes sure that the pool held the one transaction, so that two answers about an empty pool
    // cannot pass for a match.
    EXPECT_NE(info.find("\"size\":1,"), std::string::npos) << info;
    const test::HttpReply contents_reply = Get("/rest/mempool/contents.json");
    EXPECT_EQ(contents_reply.status, 200);
    EXPECT_EQ(contents_reply.body, contents);
    // Finding the text at position 0 means that the answer starts with it: the txid is the outer
    // key and "fees" the first key inside.
    EXPECT_EQ(contents.rfind("{\"" + tx->GetHash().GetHex() + "\":{\"fees\":", 0), 0u) << contents;
}

TEST_F(RestHttpTest, MissingChainstateManagerIsAnInternalBug)
{
    StartServer();
    // Held here during the requests and moved back at the end, because StopServer returns it to
    // the fixture.
    std::unique_ptr<ChainstateManager> chainman = std::move(m_node.chainman);
    const test::HttpReply reply = Get("/rest/blockhashbyheight/0.hex");
    EXPECT_EQ(reply.status, 500);
    // Only the middle of the message is compared; what stands before the function name and after
    // "here: " is left open.
    EXPECT_NE(reply.body.find(" (GetChainman)\nInternal bug detected: Chainman disabled or instance not found!\n"
                              "You may report this issue here: "),
              std::string::npos)
        << reply.body;
    // The chain information runs the command, whose error is answered, not thrown.
    ExpectError("/rest/chaininfo.json", 500, "Node chainman not found");
    m_node.chainman = std::move(chainman);
}

TEST_F(RestHttpTest, UtxoBitmapAndMempoolView)
{
    const CTransactionRef spend = SubmitSpend();
    StartServer();
    // Writes an outpoint as it stands in the path: a slash, the txid, a dash and the index.
    auto part = [](const COutPoint& o) { return "/" + o.hash.GetHex() + "-" + std::to_string(o.n); };
    // Nine outpoints, only the first and the ninth exist.
    std::string target = "/rest/getutxos" + part(m_coinbases[1].outpoint);
    // Indexes 7 to 13 of a real txid whose transaction has no such outputs. With the two real
    // outpoints that makes nine, one more than a single bitmap byte can hold.
    for (int i = 0; i < 7; ++i) target += part(COutPoint(m_coinbases[1].outpoint.hash, 7 + i));
    target += part(m_coinbases[2].outpoint);

    const test::HttpReply json = Get(target + ".json");
    EXPECT_EQ(json.status, 200);
    const UniValue obj = test::Json(json.body);
    // One character for each outpoint in the order asked: positions 0 and 8 are found.
    EXPECT_EQ(find_value(obj, "bitmap").get_str(), "100000001");
    EXPECT_EQ(find_value(obj, "chainHeight").get_int(), 103);
    EXPECT_EQ(find_value(obj, "chaintipHash").get_str(), Tip()->GetBlockHash().GetHex());
    const UniValue& utxos = find_value(obj, "utxos");
    // Only the coins found are listed, so the second entry belongs to the ninth outpoint, not to
    // the second.
    ASSERT_EQ(utxos.size(), 2u);
    EXPECT_EQ(find_value(utxos[0], "height").get_int(), 2);
    EXPECT_EQ(find_value(utxos[1], "height").get_int(), 3);
    UniValue script(UniValue::VOBJ);
    ScriptPubKeyToUniv(m_coinbases[1].txout.scriptPubKey, script, true);
    EXPECT_EQ(find_value(utxos[0], "scriptPubKey").write(), script.write());
    EXPECT_EQ(find_value(utxos[0], "value").getValStr(), ValueFromAmount(m_coinbases[1].txout.nValue).getValStr());

    const test::HttpReply bin = Get(target + ".bin");
    EXPECT_EQ(bin.Header("content-type"), "application/octet-stream");
    CDataStream reply(MakeUCharSpan(bin.body), SER_NETWORK, PROTOCOL_VERSION);
    int32_t height;
    uint256 tip;
    std::vector<unsigned char> bitmap;
    // The raw answer starts with 4 bytes of height, 32 bytes of tip hash and the bitmap with its
    // length in front.
    reply >> height >> tip >> bitmap;
    EXPECT_EQ(height, 103);
    EXPECT_EQ(tip, Tip()->GetBlockHash());
    // Bits are filled from the lowest up: outpoint 0 is bit 0 of the first byte and outpoint 8 is
    // bit 0 of the second, so both bytes are 0x01.
    EXPECT_EQ(bitmap, (std::vector<unsigned char>{0x01, 0x01}));
    EXPECT_EQ(ReadCompactSize(reply), 2u);
    uint32_t version, coin_height;
    CTxOut out;
    // Each coin is a version, the height of its block and the output itself; the first one is read
    // here.
    reply >> version >> coin_height >> out;
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(coin_height, 2u);
    EXPECT_EQ(out, m_coinbases[1].txout);
    EXPECT_EQ(Get(target + ".hex").body, HexStr(MakeUCharSpan(bin.body)) + "\n");

    // The same query as a posted body.
    CDataStream body(SER_NETWORK, PROTOCOL_VERSION);
    std::vector<COutPoint> outpoints{m_coinbases[1].outpoint, m_coinbases[0].outpoint};
    // The zero byte leaves the mempool out of the query, so m_coinbases[0] counts as existing
    // although the pool spends it.
    body << uint8_t{0} << outpoints;
    const test::HttpReply posted = Get("/rest/getutxos.bin", body.str(), "POST");
    EXPECT_EQ(posted.status, 200);
    // After 4 + 32 bytes of height and hash come the bitmap's length, 1, and its byte: both
    // outpoints found gives binary 11, which is 3.
    EXPECT_EQ(posted.body.substr(36, 2), std::string("\x01\x03", 2));

    // A confirmed output the pool spends, and the pool's own output.
    const std::string spent = part(m_coinbases[0].outpoint), fresh = part(COutPoint(spend->GetHash(), 0));
    // Against the chain alone the spent coinbase still exists and the pool's output does not,
    // hence "10"; with the mempool the answers turn round to "01".
    EXPECT_EQ(find_value(test::Json(Get("/rest/getutxos" + spent + fresh + ".json").body), "bitmap").get_str(), "10");
    const UniValue mem = test::Json(Get("/rest/getutxos/checkmempool" + spent + fresh + ".json").body);
    EXPECT_EQ(find_value(mem, "bitmap").get_str(), "01");
    // An output that is in no block yet reports 0x7FFFFFFF as its height.
    EXPECT_EQ(find_value(find_value(mem, "utxos")[0], "height").get_int64(), 0x7FFFFFFF);

    ExpectError("/rest/getutxos/checkmempool.json", 400, "Error: empty request");
    ExpectError("/rest/getutxos.json", 400, "Error: empty request");
    ExpectError("/rest/getutxos/ab.json", 400, "Parse error");
    ExpectError("/rest/getutxos" + Outpoints(16) + ".bin", 400,
                "Error: max outpoints exceeded (max: 15, tried: 16)");
    ExpectError("/rest/getutxos" + spent, 404, FORMATS);
    ExpectError("/rest/getutxos" + spent + ".xml", 400, "Parse error"); // the index text is "0.xml"
    // The body alone would be unreadable too, but the mixture of path and body is refused first.
    const test::HttpReply mixed = Get("/rest/getutxos" + spent + ".bin", "00", "POST");
    EXPECT_EQ(mixed.body, "Combination of URI scheme inputs and raw post data is not allowed\r\n");
    const test::HttpReply nothing = Get("/rest/getutxos.hex", "zz", "POST");
    EXPECT_EQ(nothing.status, 200);
    // "zz" decodes to nothing, which is a valid query for no outpoints. The reply has 4 bytes of
    // height, 32 of hash, an empty bitmap's length and a zero coin count: 38 bytes, 76 digits and
    // a newline.
    EXPECT_EQ(nothing.body.size(), (4 + 32 + 1 + 1) * 2 + 1);
}

/** curl's reply to url, or nothing when curl failed. */
std::optional<std::string> Curl(const std::string& url)
{
    // The url stands between single quotes, so a caller can pass "first' 'second" to give curl two
    // targets. The --noproxy option keeps a proxy setting of the environment from catching the
    // local address, and --fail-with-body makes curl exit with an error on an HTTP status of 400
    // or more.
    FILE* pipe = popen(("curl -s --noproxy '*' --fail-with-body '" + url + "'").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
    // The exit status is known only after the pipe is closed; when it is not zero, the output
    // already read is dropped.
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
}

TEST_F(RestHttpTest, CurlReadsOverKeepAlive)
{
    StartServer();
    const std::string base = "http://127.0.0.1:" + std::to_string(m_server->Port());
    const std::optional<std::string> hash = Curl(base + "/rest/blockhashbyheight/0.hex");
    ASSERT_TRUE(hash.has_value());
    EXPECT_EQ(*hash, Params().GenesisBlock().GetHash().GetHex() + "\n");
    // Two targets on one curl invocation share the connection.
    const std::optional<std::string> both =
        Curl(base + "/rest/headers/1/" + Params().GenesisBlock().GetHash().GetHex() + ".hex' '" + base +
             "/rest/blockhashbyheight/103.hex");
    ASSERT_TRUE(both.has_value());
    CDataStream genesis(SER_NETWORK, PROTOCOL_VERSION);
    // One header from genesis onward is just the genesis header, so its serialization is the whole
    // first reply.
    genesis << Params().GenesisBlock().GetBlockHeader();
    // curl writes the two replies one after the other, each with its own newline, in the order of
    // the targets.
    EXPECT_EQ(*both, HexStr(MakeUCharSpan(genesis.str())) + "\n" + Tip()->GetBlockHash().GetHex() + "\n");
}

} // namespace
