// Every registered command, the node's and the wallet's, declares what its calls
// cost, and the cost follows from what the command does: a call that signs,
// writes, mines, scans, reads files, stretches a passphrase, validates, runs
// another program or waits costs LONG (it never runs on the event thread); only
// brief reads cost SHORT (the short lane). One row per command: a command registered without a row here, or
// a row without a command, fails.

#include <test/wallet/fee_chain_stub.h>

#include <interfaces/wallet.h>
#include <rpc/register.h>
#include <rpc/server.h>
#include <util/args.h>
#include <wallet/rpcwallet.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using K = RPCCost::Kind;

/** What a command does, which decides its cost. */
enum class Does {
    SIGNS,        // makes a signature with a key it holds or is given
    WRITES,       // writes a file, the wallet, the block index or the mempool
    MINES,        // searches for work, or builds a block template
    SCANS,        // walks a whole chain, coin set, mempool, address table or history
    READS_FILES,  // reads block, undo or index files, or walks the wallet directory
    STRETCHES,    // derives a key from a passphrase
    VALIDATES,    // runs a transaction's scripts and the mempool's checks
    RUNS_PROGRAM, // runs an external program or opens a connection
    WAITS,        // waits for a block, a queue, a time or a shutdown
    BRIEF_READ,   // reads a few counters or records
    BOUNDED,      // work bounded by its arguments, without any of the above
};

K CostOf(Does does)
{
    switch (does) {
    case Does::BRIEF_READ: return K::SHORT;
    case Does::BOUNDED: return K::ANY;
    default: return K::LONG;
    }
}

struct Row {
    const char* name;
    Does does;
};

// clang-format off
const Row ROWS[]{
    // The server's own.
    {"getrpcinfo", Does::BRIEF_READ}, {"help", Does::BOUNDED}, {"stop", Does::WAITS}, {"uptime", Does::BRIEF_READ},
    // The chain.
    {"getblockchaininfo", Does::BRIEF_READ}, {"getchaintxstats", Does::BOUNDED}, {"getblockstats", Does::READS_FILES},
    {"getbestblockhash", Does::BRIEF_READ}, {"getblockcount", Does::BRIEF_READ}, {"getblock", Does::READS_FILES},
    {"getblockhash", Does::BRIEF_READ}, {"getblockheader", Does::BOUNDED}, {"getchaintips", Does::SCANS},
    {"getdifficulty", Does::BRIEF_READ}, {"getmempoolancestors", Does::BOUNDED}, {"getmempooldescendants", Does::BOUNDED},
    {"getmempoolentry", Does::BOUNDED}, {"getmempoolinfo", Does::BRIEF_READ}, {"getrawmempool", Does::SCANS},
    {"gettxout", Does::BOUNDED}, {"gettxoutsetinfo", Does::SCANS}, {"pruneblockchain", Does::WRITES},
    {"savemempool", Does::WRITES}, {"verifychain", Does::SCANS}, {"preciousblock", Does::WRITES},
    {"scantxoutset", Does::SCANS}, {"getblockreward", Does::BOUNDED}, {"invalidateblock", Does::WRITES},
    {"reconsiderblock", Does::WRITES}, {"waitfornewblock", Does::WAITS}, {"waitforblock", Does::WAITS},
    {"waitforblockheight", Does::WAITS}, {"syncwithvalidationinterfacequeue", Does::WAITS},
    {"dumptxoutset", Does::WRITES}, {"getblockfilter", Does::READS_FILES}, {"getindexinfo", Does::BOUNDED},
    // The network.
    {"getconnectioncount", Does::BRIEF_READ}, {"ping", Does::BOUNDED}, {"getpeerinfo", Does::BOUNDED},
    {"addnode", Does::RUNS_PROGRAM}, {"disconnectnode", Does::BOUNDED}, {"getaddednodeinfo", Does::RUNS_PROGRAM},
    {"getnettotals", Does::BOUNDED}, {"getnetworkinfo", Does::BRIEF_READ}, {"setban", Does::WRITES},
    {"listbanned", Does::BOUNDED}, {"clearbanned", Does::WRITES}, {"setnetworkactive", Does::BOUNDED},
    {"getnodeaddresses", Does::SCANS}, {"addconnection", Does::RUNS_PROGRAM}, {"addpeeraddress", Does::BOUNDED},
    // Partially signed and raw transactions.
    {"decodepsbt", Does::BOUNDED}, {"combinepsbt", Does::BOUNDED}, {"finalizepsbt", Does::BOUNDED},
    {"joinpsbts", Does::BOUNDED}, {"analyzepsbt", Does::BOUNDED}, {"createpsbt", Does::BOUNDED},
    {"converttopsbt", Does::BOUNDED}, {"utxoupdatepsbt", Does::SCANS}, {"gettxoutproof", Does::READS_FILES},
    {"verifytxoutproof", Does::BOUNDED}, {"getrawtransaction", Does::READS_FILES},
    {"createrawtransaction", Does::BOUNDED}, {"decoderawtransaction", Does::BOUNDED}, {"decodescript", Does::BOUNDED},
    {"sendrawtransaction", Does::WRITES}, {"combinerawtransaction", Does::BOUNDED},
    {"signrawtransactionwithkey", Does::SIGNS}, {"testmempoolaccept", Does::VALIDATES},
    // Mining.
    {"getnetworkhashps", Does::BOUNDED}, {"getmininginfo", Does::BOUNDED}, {"prioritisetransaction", Does::BOUNDED},
    {"getblocktemplate", Does::MINES}, {"submitblock", Does::WRITES}, {"submitheader", Does::WRITES},
    {"generatetoaddress", Does::MINES}, {"generatetodescriptor", Does::MINES}, {"generateblock", Does::MINES},
    {"estimatesmartfee", Does::BOUNDED}, {"estimaterawfee", Does::BOUNDED}, {"generate", Does::MINES},
    // Utilities, the external signer and ZMQ.
    {"getmemoryinfo", Does::BOUNDED}, {"logging", Does::BOUNDED}, {"validateaddress", Does::BRIEF_READ},
    {"createmultisig", Does::BOUNDED}, {"deriveaddresses", Does::SCANS}, {"getdescriptorinfo", Does::BOUNDED},
    {"verifymessage", Does::BOUNDED}, {"signmessagewithprivkey", Does::SIGNS}, {"setmocktime", Does::BOUNDED},
    {"mockscheduler", Does::WAITS}, {"echo", Does::BOUNDED}, {"echojson", Does::BOUNDED},
    {"echoipc", Does::RUNS_PROGRAM}, {"enumeratesigners", Does::RUNS_PROGRAM},
    {"getzmqnotifications", Does::BRIEF_READ},
    // The wallet.
    {"fundrawtransaction", Does::SCANS}, {"abandontransaction", Does::WRITES}, {"abortrescan", Does::BOUNDED},
    {"addmultisigaddress", Does::WRITES}, {"backupwallet", Does::WRITES}, {"bumpfee", Does::SIGNS},
    {"psbtbumpfee", Does::SCANS}, {"createwallet", Does::WRITES}, {"dumpprivkey", Does::BOUNDED},
    {"dumpwallet", Does::WRITES}, {"encryptwallet", Does::WRITES}, {"getaddressesbylabel", Does::BRIEF_READ},
    {"getaddressinfo", Does::BRIEF_READ}, {"getbalance", Does::BRIEF_READ}, {"getnewaddress", Does::WRITES},
    {"getrawchangeaddress", Does::WRITES}, {"getreceivedbyaddress", Does::SCANS}, {"getreceivedbylabel", Does::SCANS},
    {"gettransaction", Does::BRIEF_READ}, {"getunconfirmedbalance", Does::BRIEF_READ},
    {"getbalances", Does::BRIEF_READ}, {"getwalletinfo", Does::BRIEF_READ}, {"importaddress", Does::WRITES},
    {"importdescriptors", Does::WRITES}, {"importmulti", Does::WRITES}, {"importprivkey", Does::WRITES},
    {"importprunedfunds", Does::WRITES}, {"importpubkey", Does::WRITES}, {"importwallet", Does::WRITES},
    {"keypoolrefill", Does::WRITES}, {"listaddressgroupings", Does::SCANS}, {"listdescriptors", Does::BOUNDED},
    {"listlabels", Does::BRIEF_READ}, {"listlockunspent", Does::BRIEF_READ}, {"listreceivedbyaddress", Does::SCANS},
    {"listreceivedbylabel", Does::SCANS}, {"listsinceblock", Does::SCANS},
    {"listtransactions", Does::BRIEF_READ}, // while count and skip are small: see the counted rows
    {"listunspent", Does::SCANS}, {"listwalletdir", Does::READS_FILES}, {"listwallets", Does::BRIEF_READ},
    {"loadwallet", Does::WRITES}, {"lockunspent", Does::WRITES}, {"removeprunedfunds", Does::WRITES},
    {"rescanblockchain", Does::SCANS}, {"send", Does::SIGNS}, {"sendmany", Does::SIGNS},
    {"sendtoaddress", Does::SIGNS}, {"sethdseed", Does::WRITES}, {"setlabel", Does::WRITES},
    {"settxfee", Does::BOUNDED}, {"setwalletflag", Does::WRITES}, {"signmessage", Does::SIGNS},
    {"signrawtransactionwithwallet", Does::SIGNS}, {"unloadwallet", Does::WAITS}, {"upgradewallet", Does::WRITES},
    {"walletcreatefundedpsbt", Does::SCANS}, {"walletdisplayaddress", Does::RUNS_PROGRAM},
    {"walletlock", Does::BOUNDED}, {"walletpassphrase", Does::STRETCHES}, {"walletpassphrasechange", Does::STRETCHES},
    {"walletprocesspsbt", Does::SIGNS},
};
// clang-format on

/** The chain interface's part of registration: the wallet client's records as
 *  they reach the node's table. */
class RecordingChain : public test::FeeChainStub
{
public:
    std::vector<CRPCCommand> registered;
    std::unique_ptr<interfaces::Handler> handleRpc(const CRPCCommand& command) override
    {
        registered.push_back(command);
        return nullptr;
    }
};

} // namespace

TEST(RpcCostTable, EveryRegisteredCommandCostsWhatItDoes)
{
    // The node's table, with the wallet client's records registered as start-up does.
    CRPCTable table;
    RegisterNodeRPCCommands(table);
    RecordingChain chain;
    ArgsManager args;
    {
        const std::unique_ptr<interfaces::WalletClient> client = interfaces::MakeWalletClient(chain, args);
        client->registerRpcs();
    }
    ASSERT_EQ(chain.registered.size(), wallet::GetWalletRPCCommands().size());
    for (const CRPCCommand& command : chain.registered) table.appendCommand(command.name, &command);

    std::map<std::string, Does> rows;
    for (const Row& row : ROWS) EXPECT_TRUE(rows.emplace(row.name, row.does).second) << "two rows for " << row.name;
    const std::vector<std::string> names = table.listCommands();
    for (const std::string& name : names) {
        const auto row = rows.find(name);
        if (row == rows.end()) {
            ADD_FAILURE() << name << " is registered without a row here: say what it does";
            continue;
        }
        // Without parameters: what the command costs at its defaults.
        EXPECT_EQ(table.costOf(name, UniValue{}), CostOf(row->second)) << name;
    }
    for (const Row& row : ROWS) {
        EXPECT_TRUE(std::count(names.begin(), names.end(), row.name)) << row.name << " has a row but is not registered";
    }
    EXPECT_EQ(names.size(), std::size(ROWS));
}

TEST(RpcCostTable, ALargeCountMakesAShortReadLong)
{
    CRPCTable table;
    RegisterNodeRPCCommands(table);
    for (const CRPCCommand& command : wallet::GetWalletRPCCommands()) table.appendCommand(command.name, &command);
    const auto params = [](const std::string& json) {
        UniValue v;
        EXPECT_TRUE(v.read(json)) << json;
        return v;
    };
    const struct {
        const char* method;
        std::string params;
        K cost;
    } rows[] = {
        {"listtransactions", "null", K::SHORT},
        {"listtransactions", "[]", K::SHORT},
        {"listtransactions", R"(["*"])", K::SHORT},
        {"listtransactions", R"(["*", 10, 0])", K::SHORT},
        {"listtransactions", R"(["*", 100])", K::SHORT},
        {"listtransactions", R"(["*", 60, 40])", K::SHORT},
        {"listtransactions", R"(["*", 60, 41])", K::LONG},
        {"listtransactions", R"(["*", 101])", K::LONG},
        {"listtransactions", R"(["*", 100000])", K::LONG},
        {"listtransactions", R"(["*", 10, 100000])", K::LONG},
        {"listtransactions", R"(["*", null, 95])", K::LONG}, // the default count, 10, counts too
        {"listtransactions", R"(["*", -1, 1000000])", K::LONG},
        {"listtransactions", R"(["*", 1e300])", K::LONG},
        {"listtransactions", R"(["*", 1e400])", K::LONG},
        {"listtransactions", R"(["*", 5.5])", K::LONG},
        {"listtransactions", R"(["*", "100000"])", K::LONG},
        {"listtransactions", R"(["*", [1]])", K::LONG},
        {"listtransactions", R"({"count": 100000})", K::LONG},
        {"listtransactions", R"({"count": 5, "skip": 5})", K::SHORT},
        {"listtransactions", R"({"skip": 95})", K::LONG},
        {"listtransactions", R"({"count": 5, "count": 100000})", K::LONG},
        {"listtransactions", R"({"count": 100000, "count": 5})", K::LONG},
        {"listtransactions", R"({"dummy": "*", "count": 100000})", K::LONG},
        {"listtransactions", R"("text")", K::LONG},
        {"getnetworkhashps", "[]", K::ANY},
        {"getnetworkhashps", "[1000]", K::ANY},
        {"getnetworkhashps", "[1001]", K::LONG},
        {"getnetworkhashps", "[-1]", K::LONG}, // since the last difficulty change: any number of blocks
        {"getnetworkhashps", R"({"nblocks": 5000000})", K::LONG},
        {"getblockcount", R"(["*", 100000])", K::SHORT}, // counts nothing
        {"listunspent", R"([0, 9999999, [], true, {"maximumCount": 1}])", K::LONG},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(table.costOf(row.method, params(row.params)), row.cost) << row.method << " " << row.params;
    }
    EXPECT_EQ(table.costOf("nosuchmethod", UniValue{}), std::nullopt);
}
