// The chain-free PSBT commands and the proof checker over arbitrary text: every
// answer is a value or a JSON-RPC error object, never a crash or another
// exception than the JSON library's or the stream's.
#include <chainparams.h>
#include <key.h>
#include <merkleblock.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <rpc/psbt_rpc.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <ios>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

CRPCTable& Table()
{
    static CRPCTable table;
    return table;
}

void InitPSBTRPC()
{
    static ECCVerifyHandle handle;
    ECC_Start();
    SelectParams("regtest");
    RegisterPSBTRPCCommands(Table());
    SetRPCWarmupFinished();
}

/** Runs method with params; only the errors a caller may see are allowed. */
void Run(const std::string& method, const UniValue& params)
{
    JSONRPCRequest req;
    req.method = method;
    req.params = params;
    try {
        Table().execute(req);
    } catch (const UniValue& error) {
        assert(error.isObject());
    } catch (const std::runtime_error&) {
        // The JSON library's type errors and the stream's end of data.
    }
}

} // namespace

FUZZ_TARGET_INIT(psbt_rpc, InitPSBTRPC)
{
    FuzzedDataProvider provider(buffer);
    const std::vector<unsigned char> raw = provider.ConsumeRandomLengthBytes(2000);
    const std::string a = EncodeBase64(raw);
    const std::string b = EncodeBase64(provider.ConsumeRemainingBytes());
    UniValue one(UniValue::VARR);
    one.push_back(a);
    UniValue pair(UniValue::VARR);
    pair.push_back(a);
    pair.push_back(b);
    UniValue list(UniValue::VARR);
    list.push_back(pair);
    for (const char* method : {"decodepsbt", "analyzepsbt", "finalizepsbt"}) Run(method, one);
    Run("combinepsbt", list);
    Run("joinpsbts", list);
    UniValue hex(UniValue::VARR);
    hex.push_back(HexStr(raw));
    Run("converttopsbt", hex);
}

// Proof bytes as verifytxoutproof reads them: whatever decodes must extract without
// crashing, and a tree that extracts must commit to no more leaves than it counts.
FUZZ_TARGET(merkle_block)
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_NETWORK,
                   PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
    CMerkleBlock merkle_block;
    try {
        ss >> merkle_block;
    } catch (const std::ios_base::failure&) {
        return;
    }
    std::vector<uint256> matches;
    std::vector<unsigned int> index;
    const uint256 root = merkle_block.txn.ExtractMatches(matches, index);
    if (root.IsNull()) return;
    assert(matches.size() == index.size());
    assert(matches.size() <= merkle_block.txn.GetNumTransactions());
}
