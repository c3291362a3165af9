// The commit of an import call, the creation time of an import request, the walk
// over an importmulti output, and the rescan after an import batch.

#include <wallet/rpcwallet/imports.h>

#include <rpc/protocol.h>
#include <rpc/check.h>
#include <rpc/request.h>
#include <script/standard.h>
#include <sync.h>
#include <util/strprintf.h>
#include <wallet/wallet.h>
#include <wallet/wallet/write_failure.h>
#include <wallet/walletdb/txn.h>

#include <crypto/ripemd160.h>

#include <vector>

namespace wallet {

// Supplies the steps around an import: reading a request's creation time, working out which
// scripts and keys its output needs, storing the batch, and correcting results after the scan.
// RecurseImportData descends from an output through its redeem and witness scripts, consuming the
// supplied scripts from ImportData and recording what it finds there. It returns a reason for an
// output it cannot solve but throws for forbidden nesting. RescanAfterImport runs after
// CommitImport and resolves timestamps a second time, so it must be given the same requests and
// the same now as the import loop.
UniValue CannotExpandDescriptorError()
{
    return JSONRPCError(RPC_WALLET_ERROR,
                        "Cannot expand descriptor. Probably because of hardened derivations without private keys provided");
}

void CommitImport(WalletTxn& txn)
{
    // Throwing, rather than marking results, keeps the caller from returning "success" for records
    // that were not stored.
    if (!txn.Commit()) {
        throw JSONRPCError(RPC_WALLET_ERROR, NotStoredError(txn.Database(), "the import",
                                                            "Error: The import could not be stored in the wallet file"));
    }
}

RPCResult BulkImportResult()
{
    return RPCResult{RPCResult::Type::ARR, "", "Response is an array with the same size as the input that has the execution result",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::BOOL, "success", ""},
                           {RPCResult::Type::ARR, "warnings", /*optional=*/true, "",
                            {
                                {RPCResult::Type::STR, "", ""},
                            }},
                           {RPCResult::Type::OBJ, "error", /*optional=*/true, "",
                            {
                                {RPCResult::Type::ELLIPSIS, "", "JSONRPC error"},
                            }},
                       }},
                  }};
}

int64_t GetImportTimestamp(const UniValue& request, int64_t now)
{
    if (!request.exists("timestamp")) throw JSONRPCError(RPC_TYPE_ERROR, "Missing required timestamp field for key");
    const UniValue& timestamp = request["timestamp"];
    if (timestamp.isNum()) return timestamp.get_int64();
    // The match is exact: "Now" or "1455191478" as a string falls through to the error, which then
    // names the type as string.
    if (timestamp.isStr() && timestamp.get_str() == "now") return now;
    throw JSONRPCError(RPC_TYPE_ERROR, strprintf("Expected number or \"now\" timestamp value for key. got type %s",
                                                 uvTypeName(timestamp.type())));
}

std::string RecurseImportData(const CScript& script, ImportData& data, ScriptContext context)
{
    std::vector<std::vector<unsigned char>> solutions;
    switch (Solver(script, solutions)) {
    case TxoutType::PUBKEY: {
        // The script contains the key itself, hence false. emplace leaves an existing entry alone,
        // so a true set by a hash-only script is not weakened.
        data.key_requirements.emplace(CPubKey(solutions[0]).GetID(), false);
        return "";
    }
    case TxoutType::PUBKEYHASH: {
        // Only the key's hash is in the script, so the public key has to come from elsewhere.
        // Plain assignment lets true replace an earlier false.
        data.key_requirements[CKeyID(uint160(solutions[0]))] = true;
        return "";
    }
    case TxoutType::SCRIPTHASH: {
        if (context == ScriptContext::INSIDE_P2SH) {
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Trying to nest P2SH inside another P2SH");
        }
        if (context == ScriptContext::INSIDE_P2WSH) {
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Trying to nest P2SH inside a P2WSH");
        }
        CHECK_NONFATAL(context == ScriptContext::TOP);
        // Moving empties the pending field even if the hash check below fails; a script still
        // pending after the walk was not reached by it.
        const std::unique_ptr<CScript> redeem = std::move(data.pending_redeem_script);
        if (!redeem) return "missing redeemscript";
        if (CScriptID(*redeem) != CScriptID(uint160(solutions[0]))) {
            return "redeemScript does not match the scriptPubKey";
        }
        data.scripts_to_import.insert(*redeem);
        return RecurseImportData(*redeem, data, ScriptContext::INSIDE_P2SH);
    }
    case TxoutType::MULTISIG: {
        // The first solution holds m and the last n; the keys lie between.
        for (size_t i = 1; i + 1 < solutions.size(); ++i) {
            data.key_requirements.emplace(CPubKey(solutions[i]).GetID(), false);
        }
        return "";
    }
    case TxoutType::WITNESS_V0_SCRIPTHASH: {
        if (context == ScriptContext::INSIDE_P2WSH) {
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Trying to nest P2WSH inside another P2WSH");
        }
        const std::unique_ptr<CScript> witness = std::move(data.pending_witness_script);
        if (!witness) return "missing witnessscript";
        // The witness program is the SHA256 of the script, while CScriptID is RIPEMD160 over
        // SHA256. Applying RIPEMD160 to the program gives a value comparable with the script's id.
        uint160 program_id;
        CRIPEMD160().Write(solutions[0].data(), solutions[0].size()).Finalize(program_id.begin());
        if (CScriptID(*witness) != CScriptID(program_id)) {
            return "witnessScript does not match the scriptPubKey or redeemScript";
        }
        // Inside P2SH this same script was already recorded as the redeem script.
        if (context == ScriptContext::TOP) data.scripts_to_import.insert(script);
        data.scripts_to_import.insert(*witness);
        return RecurseImportData(*witness, data, ScriptContext::INSIDE_P2WSH);
    }
    case TxoutType::WITNESS_V0_KEYHASH: {
        if (context == ScriptContext::INSIDE_P2WSH) {
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Trying to nest P2WPKH inside P2WSH");
        }
        data.key_requirements[CKeyID(uint160(solutions[0]))] = true;
        if (context == ScriptContext::TOP) data.scripts_to_import.insert(script);
        return "";
    }
    case TxoutType::NULL_DATA:
        return "unspendable script";
    case TxoutType::NONSTANDARD:
    case TxoutType::WITNESS_V1_TAPROOT:
    // Post-quantum outputs are solved by the wallet's own post-quantum keys, never
    // by what an import supplies.
    case TxoutType::WITNESS_V2_MLDSA:
    case TxoutType::WITNESS_V3_SLHDSA:
    case TxoutType::WITNESS_UNKNOWN:
        return "unrecognized script";
    }
    // The switch has no default, so a compiler can warn about a new TxoutType left unhandled.
    CHECK_NONFATAL(false);
    return "";
}

void RescanAfterImport(CWallet& wallet, const WalletRescanReserver& reserver, int64_t lowest, const UniValue& requests,
                       int64_t now, UniValue& response, const char* failure_text)
{
    const int64_t scanned_time = wallet.RescanFromTime(lowest, reserver, /*update=*/true);
    {
        LOCK(wallet.m_wallet_lock);
        wallet.ReacceptWalletTransactions();
    }
    // Tested before scanned_time, so an abort is not reported as unreadable blocks. The throw
    // replaces the per-request results.
    if (wallet.m_abort_rescan) throw JSONRPCError(RPC_MISC_ERROR, "Rescan aborted by user.");
    if (scanned_time <= lowest) return;

    UniValue rewritten(UniValue::VARR);
    for (size_t i = 0; i < response.size(); ++i) {
        const UniValue& result = response[i];
        const int64_t timestamp = GetImportTimestamp(requests[i], now);
        // With scanned_time 1000, a request at 900 is rewritten and one at 1000 keeps its result.
        // A request that already failed keeps its own error.
        if (scanned_time <= timestamp || result.exists("error")) {
            rewritten.push_back(result);
            continue;
        }
        // Built afresh, so warnings from the original result are not carried over.
        UniValue failed(UniValue::VOBJ);
        failed.pushKV("success", false);
        failed.pushKV("error",
                      JSONRPCError(RPC_MISC_ERROR, strprintf(failure_text, timestamp,
                                                             scanned_time - TIMESTAMP_WINDOW - 1, TIMESTAMP_WINDOW)));
        rewritten.push_back(failed);
    }
    // Replaced only after the loop, because result refers into the old array.
    response = std::move(rewritten);
}

} // namespace wallet
