#include <rpc/rawtransaction.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/amount.h>
#include <consensus/validation.h>
#include <core_io.h>
#include <hash.h>
#include <index/txindex.h>
#include <key.h>
#include <key_io.h>
#include <node/coin.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <node/transaction.h>
#include <policy/feerate.h>
#include <policy/packages.h>
#include <policy/policy.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <rpc/protocol.h>
#include <rpc/psbt_rpc.h>
#include <rpc/rawtransaction_util.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <script/script.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <sync.h>
#include <txmempool.h>
#include <uint256.h>
#include <univalue.h>
#include <util/moneystr.h>
#include <util/strencodings.h>
#include <validation.h>

#include <map>
#include <string>
#include <vector>

namespace {

/** Core's transaction object with the deprecated address fields as configured. */
void TransactionToJSON(const CTransaction& tx, UniValue& out, bool include_hex, int serialize_flags)
{
    TxToUniv(tx, uint256(), IsDeprecatedRPCEnabled("addresses"), out, include_hex, serialize_flags);
}

/** The fee cap of "maxfeerate" (null: the default) for tx; 0 means none. */
CFeeRate MaxFeeRate(const UniValue& value)
{
    return value.isNull() ? DEFAULT_MAX_RAW_TX_FEE_RATE : CFeeRate(AmountFromValue(value));
}

CAmount MaxFee(const CFeeRate& rate, const CTransaction& tx)
{
    const int64_t vsize = GetVirtualTransactionSize(tx, 0, 0);
    return rate.GetFee(static_cast<uint32_t>(vsize));
}

const RPCArg& MaxFeeRateArg()
{
    static const RPCArg arg{"maxfeerate", RPCArg::Type::AMOUNT,
                            RPCArg::Default{FormatMoney(DEFAULT_MAX_RAW_TX_FEE_RATE.GetFeePerK())},
                            "Reject transactions whose fee rate is higher than the specified value, expressed in " +
                                CURRENCY_UNIT + "/kvB.\nSet to 0 to accept any fee rate.\n"};
    return arg;
}

std::vector<RPCArg> CreateTxArgs()
{
    return {
        {"inputs", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED, "The inputs",
         {
             {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "",
              {
                  {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id"},
                  {"vout", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "The output number"},
                  {"sequence", RPCArg::Type::NUM, RPCArg::DefaultHint{"depends on the value of the 'replaceable' and 'locktime' arguments"},
                   "The sequence number"},
              }},
         }},
        {"outputs", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED,
         "The outputs (key-value pairs), where none of the keys are duplicated.\n"
         "That is, each address can only appear once and there can only be one 'data' object.\n"
         "For compatibility reasons, a dictionary, which holds the key-value pairs directly, is also\n"
         "                             accepted as second parameter.",
         {
             {"", RPCArg::Type::OBJ_USER_KEYS, RPCArg::Optional::OPTIONAL_NULL, "",
              {
                  {"address", RPCArg::Type::AMOUNT, RPCArg::Optional::REQUIRED,
                   "A key-value pair. The key (string) is the Zelno address, the value (float or string) is the amount in " +
                       CURRENCY_UNIT},
              }},
             {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "",
              {
                  {"data", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED,
                   "A key-value pair. The key must be \"data\", the value is hex-encoded data"},
              }},
         }},
        {"locktime", RPCArg::Type::NUM, RPCArg::Default{0}, "Raw locktime. Non-0 value also locktime-activates inputs"},
        {"replaceable", RPCArg::Type::BOOL, RPCArg::Default{false},
         "Marks this transaction as ZLP125-replaceable.\n"
         "Allows this transaction to be replaced by a transaction with higher fees. If provided, it is an error if explicit sequence numbers are incompatible."},
    };
}

RPCHelpMan createrawtransaction()
{
    return RPCHelpMan{
        "createrawtransaction",
        "\nCreate a transaction spending the given inputs and creating new outputs.\n"
        "Outputs can be addresses or data.\n"
        "Returns hex-encoded raw transaction.\n"
        "Note that the transaction's inputs are not signed, and\n"
        "it is not stored in the wallet or transmitted to the network.\n",
        CreateTxArgs(),
        RPCResult{RPCResult::Type::STR_HEX, "transaction", "hex string of the transaction"},
        RPCExamples{
            HelpExampleCli("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\" \"[{\\\"address\\\":0.01}]\"") +
            HelpExampleCli("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\" \"[{\\\"data\\\":\\\"00010203\\\"}]\"") +
            HelpExampleRpc("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\", \"[{\\\"address\\\":0.01}]\"") +
            HelpExampleRpc("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\", \"[{\\\"data\\\":\\\"00010203\\\"}]\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VARR, UniValueType(), UniValue::VNUM, UniValue::VBOOL}, true);
            const bool rbf = !request.params[3].isNull() && request.params[3].isTrue();
            const CMutableTransaction tx =
                ConstructTransaction(request.params[0], request.params[1], request.params[2], rbf);
            return EncodeHexTx(CTransaction(tx));
        },
    };
}

RPCHelpMan decoderawtransaction()
{
    return RPCHelpMan{
        "decoderawtransaction",
        "\nReturn a JSON object representing the serialized, hex-encoded transaction.\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction hex string"},
            {"iswitness", RPCArg::Type::BOOL, RPCArg::DefaultHint{"depends on heuristic tests"},
             "Whether the transaction hex is a serialized witness transaction.\n"
             "If iswitness is not present, heuristic tests will be used in decoding.\n"
             "If true, only witness deserialization will be tried.\n"
             "If false, only non-witness deserialization will be tried.\n"
             "This boolean should reflect whether the transaction has inputs\n"
             "(e.g. fully valid, or on-chain transactions), if known by the caller."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "The transaction id"},
                      {RPCResult::Type::STR_HEX, "hash", "The transaction hash (differs from txid for witness transactions)"},
                      {RPCResult::Type::NUM, "size", "The transaction size"},
                      {RPCResult::Type::NUM, "vsize", "The virtual transaction size (differs from size for witness transactions)"},
                      {RPCResult::Type::NUM, "weight", "The transaction's weight (between vsize*4 - 3 and vsize*4)"},
                      {RPCResult::Type::NUM, "version", "The version"},
                      {RPCResult::Type::TIMESTAMP, "locktime", "The lock time"},
                      {RPCResult::Type::ARR, "vin", "", {{RPCResult::Type::ELLIPSIS, "", "the inputs"}}},
                      {RPCResult::Type::ARR, "vout", "", {{RPCResult::Type::ELLIPSIS, "", "the outputs"}}},
                  }},
        RPCExamples{HelpExampleCli("decoderawtransaction", "\"hexstring\"") +
                    HelpExampleRpc("decoderawtransaction", "\"hexstring\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValue::VBOOL});
            const bool try_witness = request.params[1].isNull() ? true : request.params[1].get_bool();
            const bool try_no_witness = request.params[1].isNull() ? true : !request.params[1].get_bool();
            CMutableTransaction mtx;
            if (!DecodeHexTx(mtx, request.params[0].get_str(), try_no_witness, try_witness)) {
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed");
            }
            UniValue result(UniValue::VOBJ);
            TransactionToJSON(CTransaction(std::move(mtx)), result, false, 0);
            return result;
        },
    };
}

/** Whether every key among solutions (one-byte counts aside) is compressed. */
bool AllKeysCompressed(const std::vector<std::vector<unsigned char>>& solutions)
{
    for (const auto& s : solutions) {
        if (s.size() == 1) continue;
        if (s.size() != CPubKey::COMPRESSED_SIZE || (s[0] != 0x02 && s[0] != 0x03)) return false;
    }
    return true;
}

RPCHelpMan decodescript()
{
    return RPCHelpMan{
        "decodescript",
        "\nDecode a hex-encoded script.\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "the hex-encoded script"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "asm", "Script public key"},
                      {RPCResult::Type::STR, "type",
                       "The output type (e.g. nonstandard, pubkey, pubkeyhash, scripthash, multisig, nulldata, "
                       "witness_v0_scripthash, witness_v0_keyhash, witness_v1_taproot, witness_v2_mldsa, "
                       "witness_v3_slhdsa, witness_unknown)"},
                      {RPCResult::Type::STR, "address", /*optional=*/true, "Zelno address (only if a well-defined address exists)"},
                      {RPCResult::Type::NUM, "reqSigs", /*optional=*/true, "(DEPRECATED, returned only if config option -deprecatedrpc=addresses is passed) Number of required signatures"},
                      {RPCResult::Type::ARR, "addresses", /*optional=*/true, "(DEPRECATED, returned only if config option -deprecatedrpc=addresses is passed) Array of Zelno addresses",
                       {{RPCResult::Type::STR, "address", "Zelno address"}}},
                      {RPCResult::Type::STR, "p2sh", "address of P2SH script wrapping this redeem script (not returned if the script is already a P2SH)"},
                      {RPCResult::Type::OBJ, "segwit", "Result of a witness script public key wrapping this redeem script (not returned if the script is a P2SH or witness)",
                       {
                           {RPCResult::Type::STR, "asm", "String representation of the script public key"},
                           {RPCResult::Type::STR_HEX, "hex", "Hex string of the script public key"},
                           {RPCResult::Type::STR, "type", "The type of the script public key (e.g. witness_v0_keyhash or witness_v0_scripthash)"},
                           {RPCResult::Type::STR, "address", /*optional=*/true, "Zelno address (only if a well-defined address exists)"},
                           {RPCResult::Type::NUM, "reqSigs", /*optional=*/true, "(DEPRECATED, returned only if config option -deprecatedrpc=addresses is passed) Number of required signatures"},
                           {RPCResult::Type::ARR, "addresses", /*optional=*/true, "(DEPRECATED, returned only if config option -deprecatedrpc=addresses is passed) Array of Zelno addresses",
                            {{RPCResult::Type::STR, "address", "segwit address"}}},
                           {RPCResult::Type::STR, "p2sh-segwit", "address of the P2SH script wrapping this witness redeem script"},
                       }},
                  }},
        RPCExamples{HelpExampleCli("decodescript", "\"hexstring\"") + HelpExampleRpc("decodescript", "\"hexstring\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VSTR});
            const bool addresses = IsDeprecatedRPCEnabled("addresses");
            UniValue r(UniValue::VOBJ);
            CScript script;
            if (!request.params[0].get_str().empty()) {
                const std::vector<unsigned char> bytes = ParseHexV(request.params[0], "argument");
                script = CScript(bytes.begin(), bytes.end());
            }
            ScriptPubKeyToUniv(script, r, /*include_hex=*/false, addresses);

            // A copy: the pushes below may move the members of r.
            const UniValue type = find_value(r, "type");
            if (!type.isStr() || type.get_str() == "scripthash") return r;
            r.pushKV("p2sh", EncodeDestination(ScriptHash(script)));

            const std::string& t = type.get_str();
            if (t != "pubkey" && t != "pubkeyhash" && t != "multisig" && t != "nonstandard") return r;
            std::vector<std::vector<unsigned char>> solutions;
            const TxoutType which = Solver(script, solutions);
            if ((which == TxoutType::PUBKEY || which == TxoutType::MULTISIG) && !AllKeysCompressed(solutions)) return r;

            CScript segwit_script;
            if (which == TxoutType::PUBKEY) {
                segwit_script = GetScriptForDestination(WitnessV0KeyHash(Hash160(solutions[0])));
            } else if (which == TxoutType::PUBKEYHASH) {
                segwit_script = GetScriptForDestination(WitnessV0KeyHash(uint160(solutions[0])));
            } else {
                segwit_script = GetScriptForDestination(WitnessV0ScriptHash(script));
            }
            UniValue sr(UniValue::VOBJ);
            ScriptPubKeyToUniv(segwit_script, sr, /*include_hex=*/true, addresses);
            sr.pushKV("p2sh-segwit", EncodeDestination(ScriptHash(segwit_script)));
            r.pushKV("segwit", sr);
            return r;
        },
    };
}

RPCHelpMan sendrawtransaction()
{
    return RPCHelpMan{
        "sendrawtransaction",
        "\nSubmit a raw transaction (serialized, hex-encoded) to local node and network.\n"
        "\nThe transaction will be sent unconditionally to all peers, so using this\n"
        "for manual rebroadcast may degrade privacy by leaking the transaction's\n"
        "origin, as nodes will normally not rebroadcast non-wallet transactions\n"
        "already in their mempool.\n"
        "\nA specific exception, RPC_TRANSACTION_ALREADY_IN_CHAIN, may throw if the transaction cannot be added to the mempool.\n"
        "\nRelated RPCs: createrawtransaction, signrawtransactionwithkey\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The hex string of the raw transaction"},
            MaxFeeRateArg(),
        },
        RPCResult{RPCResult::Type::STR_HEX, "", "The transaction hash in hex"},
        RPCExamples{"\nCreate a transaction\n" +
                    HelpExampleCli("createrawtransaction", "\"[{\\\"txid\\\" : \\\"mytxid\\\",\\\"vout\\\":0}]\" \"{\\\"myaddress\\\":0.01}\"") +
                    "Sign the transaction, and get back the hex\n" + HelpExampleCli("signrawtransactionwithwallet", "\"myhex\"") +
                    "\nSend the transaction (signed hex)\n" + HelpExampleCli("sendrawtransaction", "\"signedhex\"") +
                    "\nAs a JSON-RPC call\n" + HelpExampleRpc("sendrawtransaction", "\"signedhex\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValueType()});
            CMutableTransaction mtx;
            if (!DecodeHexTx(mtx, request.params[0].get_str())) {
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed. Make sure the tx has at least one input.");
            }
            const CTransactionRef tx(MakeTransactionRef(std::move(mtx)));
            const CAmount max_raw_tx_fee = MaxFee(MaxFeeRate(request.params[1]), *tx);

            node::NodeContext& node = EnsureAnyNodeContext(request.context);
            std::string err_string;
            const TransactionError err = node::BroadcastTransaction(node, tx, err_string, max_raw_tx_fee,
                                                                    /*relay=*/true, /*wait_callback=*/true);
            if (err != TransactionError::NONE) throw JSONRPCTransactionError(err, err_string);
            return tx->GetHash().GetHex();
        },
    };
}

RPCHelpMan testmempoolaccept()
{
    return RPCHelpMan{
        "testmempoolaccept",
        "\nReturns result of mempool acceptance tests indicating if raw transaction(s) (serialized, hex-encoded) would be accepted by mempool.\n"
        "\nIf multiple transactions are passed in, parents must come before children and package policies apply: the transactions cannot conflict with any mempool transactions or each other.\n"
        "\nIf one transaction fails, other transactions may not be fully validated (the 'allowed' key will be blank).\n"
        "\nThe maximum number of transactions allowed is " + ToString(MAX_PACKAGE_COUNT) + ".\n"
        "\nThis checks if transactions violate the consensus or policy rules.\n"
        "\nSee sendrawtransaction call.\n",
        {
            {"rawtxs", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED, "An array of hex strings of raw transactions.",
             {
                 {"rawtx", RPCArg::Type::STR_HEX, RPCArg::Optional::OPTIONAL_NULL, ""},
             }},
            {"maxfeerate", RPCArg::Type::AMOUNT, RPCArg::Default{FormatMoney(DEFAULT_MAX_RAW_TX_FEE_RATE.GetFeePerK())},
             "Reject transactions whose fee rate is higher than the specified value, expressed in " + CURRENCY_UNIT + "/kvB\n"},
        },
        RPCResult{RPCResult::Type::ARR, "", "The result of the mempool acceptance test for each raw transaction in the input array.\n"
                                            "Returns results for each transaction in the same order they were passed in.\n"
                                            "Transactions that cannot be fully validated due to failures in other transactions will not contain an 'allowed' result.\n",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR_HEX, "txid", "The transaction hash in hex"},
                           {RPCResult::Type::STR_HEX, "wtxid", "The transaction witness hash in hex"},
                           {RPCResult::Type::STR, "package-error", /*optional=*/true, "Package validation error, if any (only possible if rawtxs had more than 1 transaction)."},
                           {RPCResult::Type::BOOL, "allowed", /*optional=*/true, "Whether this tx would be accepted to the mempool and pass client-specified maxfeerate."
                                                                                  "If not present, the tx was not fully validated due to a failure in another tx in the list."},
                           {RPCResult::Type::NUM, "vsize", /*optional=*/true, "Virtual transaction size as defined in ZLP 141. This is different from actual serialized size for witness transactions as witness data is discounted (only present when 'allowed' is true)"},
                           {RPCResult::Type::OBJ, "fees", /*optional=*/true, "Transaction fees (only present if 'allowed' is true)",
                            {
                                {RPCResult::Type::AMOUNT, "base", "transaction fee in " + CURRENCY_UNIT},
                            }},
                           {RPCResult::Type::STR, "reject-reason", /*optional=*/true, "Rejection string (only present when 'allowed' is false)"},
                       }},
                  }},
        RPCExamples{"\nCreate a transaction\n" +
                    HelpExampleCli("createrawtransaction", "\"[{\\\"txid\\\" : \\\"mytxid\\\",\\\"vout\\\":0}]\" \"{\\\"myaddress\\\":0.01}\"") +
                    "Sign the transaction, and get back the hex\n" + HelpExampleCli("signrawtransactionwithwallet", "\"myhex\"") +
                    "\nTest acceptance of the transaction (signed hex)\n" + HelpExampleCli("testmempoolaccept", "'[\"signedhex\"]'") +
                    "\nAs a JSON-RPC call\n" + HelpExampleRpc("testmempoolaccept", "[\"signedhex\"]")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VARR, UniValueType()});
            const UniValue raw_transactions = request.params[0].get_array();
            if (raw_transactions.size() < 1 || raw_transactions.size() > MAX_PACKAGE_COUNT) {
                throw JSONRPCError(RPC_INVALID_PARAMETER,
                                   "Array must contain between 1 and " + ToString(MAX_PACKAGE_COUNT) + " transactions.");
            }
            const CFeeRate max_raw_tx_fee_rate = MaxFeeRate(request.params[1]);

            std::vector<CTransactionRef> txns;
            txns.reserve(raw_transactions.size());
            for (const UniValue& rawtx : raw_transactions.getValues()) {
                CMutableTransaction mtx;
                if (!DecodeHexTx(mtx, rawtx.get_str())) {
                    throw JSONRPCError(RPC_DESERIALIZATION_ERROR,
                                       "TX decode failed: " + rawtx.get_str() + " Make sure the tx has at least one input.");
                }
                txns.emplace_back(MakeTransactionRef(std::move(mtx)));
            }

            node::NodeContext& node = EnsureAnyNodeContext(request.context);
            CTxMemPool& mempool = EnsureMemPool(node);
            CChainState& chainstate = EnsureChainman(node).ActiveChainstate();
            const PackageMempoolAcceptResult package_result = [&] {
                LOCK(::cs_main);
                if (txns.size() > 1) return ProcessNewPackage(chainstate, mempool, txns, /*test_accept=*/true);
                return PackageMempoolAcceptResult(txns[0]->GetWitnessHash(),
                                                  AcceptToMemoryPool(chainstate, mempool, txns[0],
                                                                     /*bypass_limits=*/false, /*test_accept=*/true));
            }();

            UniValue rpc_result(UniValue::VARR);
            bool exit_early = false; // set once a transaction breaks the fee cap
            for (const CTransactionRef& tx : txns) {
                UniValue result_inner(UniValue::VOBJ);
                result_inner.pushKV("txid", tx->GetHash().GetHex());
                result_inner.pushKV("wtxid", tx->GetWitnessHash().GetHex());
                if (package_result.m_state.GetResult() == PackageValidationResult::PCKG_POLICY) {
                    result_inner.pushKV("package-error", package_result.m_state.GetRejectReason());
                }
                const auto it = package_result.m_tx_results.find(tx->GetWitnessHash());
                if (exit_early || it == package_result.m_tx_results.end()) {
                    rpc_result.push_back(result_inner);
                    continue;
                }
                const MempoolAcceptResult& tx_result = it->second;
                if (tx_result.m_outcome == MempoolAcceptResult::ResultType::ACCEPTED) {
                    const CAmount fee = tx_result.m_base_fee.value();
                    const int64_t virtual_size = GetVirtualTransactionSize(*tx, 0, 0);
                    const CAmount max_raw_tx_fee = max_raw_tx_fee_rate.GetFee(static_cast<uint32_t>(virtual_size));
                    if (max_raw_tx_fee && fee > max_raw_tx_fee) {
                        result_inner.pushKV("allowed", false);
                        result_inner.pushKV("reject-reason", "max-fee-exceeded");
                        exit_early = true;
                    } else {
                        result_inner.pushKV("allowed", true);
                        result_inner.pushKV("vsize", virtual_size);
                        UniValue fees(UniValue::VOBJ);
                        fees.pushKV("base", ValueFromAmount(fee));
                        result_inner.pushKV("fees", fees);
                    }
                } else {
                    result_inner.pushKV("allowed", false);
                    const TxValidationState state = tx_result.m_state;
                    if (state.GetResult() == TxValidationResult::TX_MISSING_INPUTS) {
                        result_inner.pushKV("reject-reason", "missing-inputs");
                    } else {
                        result_inner.pushKV("reject-reason", state.GetRejectReason());
                    }
                }
                rpc_result.push_back(result_inner);
            }
            return rpc_result;
        },
    };
}

RPCHelpMan signrawtransactionwithkey()
{
    return RPCHelpMan{
        "signrawtransactionwithkey",
        "\nSign inputs for raw transaction (serialized, hex-encoded).\n"
        "The second argument is an array of base58-encoded private\n"
        "keys that will be the only keys used to sign the transaction.\n"
        "The third optional argument (may be null) is an array of previous transaction outputs that\n"
        "this transaction depends on but may not yet be in the block chain.\n",
        {
            {"hexstring", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The transaction hex string"},
            {"privkeys", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED, "The base58-encoded private keys for signing",
             {
                 {"privatekey", RPCArg::Type::STR_HEX, RPCArg::Optional::OPTIONAL_NULL, "private key in base58-encoding"},
             }},
            {"prevtxs", RPCArg::Type::ARR, RPCArg::Optional::OPTIONAL_NULL, "The previous dependent transaction outputs",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "",
                  {
                      {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id"},
                      {"vout", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "The output number"},
                      {"scriptPubKey", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "script key"},
                      {"redeemScript", RPCArg::Type::STR_HEX, RPCArg::Optional::OPTIONAL_NULL, "(required for P2SH) redeem script"},
                      {"witnessScript", RPCArg::Type::STR_HEX, RPCArg::Optional::OPTIONAL_NULL, "(required for P2WSH or P2SH-P2WSH) witness script"},
                      {"amount", RPCArg::Type::AMOUNT, RPCArg::Optional::OPTIONAL_NULL, "(required for Segwit inputs) the amount spent"},
                  }},
             }},
            {"sighashtype", RPCArg::Type::STR, RPCArg::Default{"DEFAULT"},
             "The signature hash type. Must be one of:\n"
             "       \"DEFAULT\"\n"
             "       \"ALL\"\n"
             "       \"NONE\"\n"
             "       \"SINGLE\"\n"
             "       \"ALL|ANYONECANPAY\"\n"
             "       \"NONE|ANYONECANPAY\"\n"
             "       \"SINGLE|ANYONECANPAY\"\n"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "hex", "The hex-encoded raw transaction with signature(s)"},
                      {RPCResult::Type::BOOL, "complete", "If the transaction has a complete set of signatures"},
                      {RPCResult::Type::ARR, "errors", /*optional=*/true, "Script verification errors (if there are any)",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR_HEX, "txid", "The hash of the referenced, previous transaction"},
                                {RPCResult::Type::NUM, "vout", "The index of the output to spent and used as input"},
                                {RPCResult::Type::STR_HEX, "scriptSig", "The hex-encoded signature script"},
                                {RPCResult::Type::NUM, "sequence", "Script sequence number"},
                                {RPCResult::Type::STR, "error", "Verification or signing error related to the input"},
                            }},
                       }},
                  }},
        RPCExamples{HelpExampleCli("signrawtransactionwithkey", "\"myhex\" \"[\\\"key1\\\",\\\"key2\\\"]\"") +
                    HelpExampleRpc("signrawtransactionwithkey", "\"myhex\", \"[\\\"key1\\\",\\\"key2\\\"]\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValue::VARR, UniValue::VARR, UniValue::VSTR}, true);
            CMutableTransaction mtx;
            if (!DecodeHexTx(mtx, request.params[0].get_str())) {
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed. Make sure the tx has at least one input.");
            }

            FillableSigningProvider keystore;
            const UniValue& keys = request.params[1].get_array();
            for (size_t idx = 0; idx < keys.size(); ++idx) {
                // The key text never reaches an error message or the log.
                const CKey key = DecodeSecret(keys[idx].get_str());
                if (!key.IsValid()) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key");
                keystore.AddKey(key);
            }

            std::map<COutPoint, Coin> coins;
            for (const CTxIn& txin : mtx.vin) coins[txin.prevout];
            const node::NodeContext& node = EnsureAnyNodeContext(request.context);
            node::FindCoins(node, coins);

            ParsePrevouts(request.params[2], &keystore, coins);

            UniValue result(UniValue::VOBJ);
            SignTransaction(mtx, &keystore, coins, request.params[3], result);
            return result;
        },
    };
}

RPCHelpMan combinerawtransaction()
{
    return RPCHelpMan{
        "combinerawtransaction",
        "\nCombine multiple partially signed transactions into one transaction.\n"
        "The combined transaction may be another partially signed transaction or a \n"
        "fully signed transaction.",
        {
            {"txs", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED, "The hex strings of partially signed transactions",
             {
                 {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Optional::OPTIONAL_NULL, "A hex-encoded raw transaction"},
             }},
        },
        RPCResult{RPCResult::Type::STR, "", "The hex-encoded raw transaction with signature(s)"},
        RPCExamples{HelpExampleCli("combinerawtransaction", "'[\"myhex1\", \"myhex2\", \"myhex3\"]'")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const UniValue txs = request.params[0].get_array();
            std::vector<CMutableTransaction> txVariants(txs.size());
            for (size_t idx = 0; idx < txs.size(); idx++) {
                if (!DecodeHexTx(txVariants[idx], txs[idx].get_str())) {
                    throw JSONRPCError(RPC_DESERIALIZATION_ERROR,
                                       strprintf("TX decode failed for tx %d. Make sure the tx has at least one input.", idx));
                }
            }
            if (txVariants.empty()) throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Missing transactions");

            CMutableTransaction mergedTx(txVariants[0]);

            CCoinsView viewDummy;
            CCoinsViewCache view(&viewDummy);
            {
                const node::NodeContext& node = EnsureAnyNodeContext(request.context);
                const CTxMemPool& mempool = EnsureMemPool(node);
                ChainstateManager& chainman = EnsureChainman(node);
                LOCK2(::cs_main, mempool.cs_pool);
                CCoinsViewCache& viewChain = chainman.ActiveChainstate().CoinsTip();
                CCoinsViewMemPool viewMempool(&viewChain, mempool);
                view.SetBackend(viewMempool); // temporarily, while the coins are copied in
                for (const CTxIn& txin : mergedTx.vin) view.AccessCoin(txin.prevout);
                view.SetBackend(viewDummy);
            }

            const CTransaction txConst(mergedTx);
            for (unsigned int i = 0; i < mergedTx.vin.size(); i++) {
                CTxIn& txin = mergedTx.vin[i];
                const Coin& coin = view.AccessCoin(txin.prevout);
                if (coin.IsSpent()) throw JSONRPCError(RPC_VERIFY_ERROR, "Input not found or already spent");
                SignatureData sigdata;
                const CScriptWitness* first_witness = nullptr;
                for (const CMutableTransaction& txv : txVariants) {
                    if (txv.vin.size() > i) {
                        sigdata.MergeSignatureData(DataFromTransaction(txv, i, coin.out));
                        if (!first_witness && !txv.vin[i].scriptWitness.IsNull()) first_witness = &txv.vin[i].scriptWitness;
                    }
                }
                ProduceSignature(DUMMY_SIGNING_PROVIDER,
                                 MutableTransactionSignatureCreator(mergedTx, i, coin.out.nValue, SIGHASH_ALL),
                                 coin.out.scriptPubKey, sigdata);
                UpdateInput(txin, sigdata);
                // Merging carries no witness of versions the solver cannot rebuild
                // (taproot, post-quantum): keep the first copy's one.
                int version;
                std::vector<unsigned char> program;
                if (txin.scriptWitness.IsNull() && first_witness &&
                    coin.out.scriptPubKey.IsWitnessProgram(version, program) && version >= 1 && version <= 3) {
                    txin.scriptWitness = *first_witness;
                }
            }
            return EncodeHexTx(CTransaction(mergedTx));
        },
    };
}

RPCHelpMan getrawtransaction()
{
    return RPCHelpMan{
        "getrawtransaction",
        "\nReturn the raw transaction data.\n"
        "\nBy default, this call only returns a transaction if it is in the mempool. If -txindex is enabled\n"
        "and no blockhash argument is passed, it will return the transaction if it is in the mempool or any block.\n"
        "If a blockhash argument is passed, it will return the transaction if\n"
        "the specified block is available and the transaction is in that block.\n"
        "\nHint: Use gettransaction for wallet transactions.\n"
        "\nIf verbose is 'true', returns an Object with information about 'txid'.\n"
        "If verbose is 'false' or omitted, returns a string that is serialized, hex-encoded data for 'txid'.\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id"},
            {"verbose", RPCArg::Type::BOOL, RPCArg::Default{false}, "If false, return a string, otherwise return a json object"},
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Optional::OPTIONAL_SILENT, "The block in which to look for the transaction"},
        },
        {
            RPCResult{"if verbose is not set or set to false", RPCResult::Type::STR, "data",
                      "The serialized, hex-encoded data for 'txid'"},
            RPCResult{"if verbose is set to true", RPCResult::Type::OBJ, "", "",
                      {
                          {RPCResult::Type::BOOL, "in_active_chain", /*optional=*/true,
                           "Whether specified block is in the active chain or not (only present with explicit \"blockhash\" argument)"},
                          {RPCResult::Type::STR_HEX, "hex", "The serialized, hex-encoded data for 'txid'"},
                          {RPCResult::Type::STR_HEX, "txid", "The transaction id (same as provided)"},
                          {RPCResult::Type::STR_HEX, "hash", "The transaction hash (differs from txid for witness transactions)"},
                          {RPCResult::Type::NUM, "size", "The serialized transaction size"},
                          {RPCResult::Type::NUM, "vsize", "The virtual transaction size (differs from size for witness transactions)"},
                          {RPCResult::Type::NUM, "weight", "The transaction's weight (between vsize*4-3 and vsize*4)"},
                          {RPCResult::Type::NUM, "version", "The version"},
                          {RPCResult::Type::TIMESTAMP, "locktime", "The lock time"},
                          {RPCResult::Type::ARR, "vin", "", {{RPCResult::Type::ELLIPSIS, "", "the inputs"}}},
                          {RPCResult::Type::ARR, "vout", "", {{RPCResult::Type::ELLIPSIS, "", "the outputs"}}},
                          {RPCResult::Type::STR_HEX, "blockhash", "the block hash"},
                          {RPCResult::Type::NUM, "confirmations", "The confirmations"},
                          {RPCResult::Type::TIMESTAMP, "blocktime", "The block time expressed in " + UNIX_EPOCH_TIME},
                          {RPCResult::Type::NUM, "time", "Same as \"blocktime\""},
                      }},
        },
        RPCExamples{HelpExampleCli("getrawtransaction", "\"mytxid\"") + HelpExampleCli("getrawtransaction", "\"mytxid\" true") +
                    HelpExampleRpc("getrawtransaction", "\"mytxid\", true") +
                    HelpExampleCli("getrawtransaction", "\"mytxid\" false \"myblockhash\"") +
                    HelpExampleCli("getrawtransaction", "\"mytxid\" true \"myblockhash\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = EnsureAnyNodeContext(request.context);
            ChainstateManager& chainman = EnsureChainman(node);

            const uint256 hash = ParseHashV(request.params[0], "parameter 1");
            if (hash == Params().GenesisBlock().hashMerkleRoot) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY,
                                   "The genesis block coinbase is not considered an ordinary transaction and cannot be retrieved");
            }

            bool fVerbose = false;
            if (!request.params[1].isNull()) {
                fVerbose = request.params[1].isNum() ? (request.params[1].get_int() != 0) : request.params[1].get_bool();
            }

            const CBlockIndex* blockindex = nullptr;
            bool in_active_chain = true;
            if (!request.params[2].isNull()) {
                LOCK(cs_main);
                const uint256 blockhash = ParseHashV(request.params[2], "parameter 3");
                blockindex = chainman.m_blockman.LookupBlockIndex(blockhash);
                if (!blockindex) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block hash not found");
                in_active_chain = chainman.ActiveChainstate().m_chain.Contains(blockindex);
            }

            // Waits for queued notifications, so no lock may be held here.
            bool f_txindex_ready = false;
            if (g_txindex && !blockindex) f_txindex_ready = g_txindex->BlockUntilSyncedToCurrentChain();

            uint256 hash_block;
            const CTransactionRef tx =
                GetTransaction(blockindex, node.mempool.get(), hash, Params().GetConsensus(), hash_block);
            if (!tx) {
                std::string errmsg;
                if (blockindex) {
                    bool have_data;
                    {
                        LOCK(cs_main);
                        have_data = blockindex->nStatus & BLOCK_HAVE_DATA;
                    }
                    if (!have_data) throw JSONRPCError(RPC_MISC_ERROR, "Block not available");
                    errmsg = "No such transaction found in the provided block";
                } else if (!g_txindex) {
                    errmsg = "No such mempool transaction. Use -txindex or provide a block hash to enable blockchain transaction queries";
                } else if (!f_txindex_ready) {
                    errmsg = "No such mempool transaction. Blockchain transactions are still in the process of being indexed";
                } else {
                    errmsg = "No such mempool or blockchain transaction";
                }
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, errmsg + ". Use gettransaction for wallet transactions.");
            }

            if (!fVerbose) return EncodeHexTx(*tx, RPCSerializationFlags());

            UniValue result(UniValue::VOBJ);
            if (blockindex) result.pushKV("in_active_chain", in_active_chain);
            TransactionToJSON(*tx, result, true, RPCSerializationFlags());
            if (!hash_block.IsNull()) {
                LOCK(cs_main);
                result.pushKV("blockhash", hash_block.GetHex());
                const CBlockIndex* pindex = chainman.m_blockman.LookupBlockIndex(hash_block);
                if (pindex) {
                    if (chainman.ActiveChainstate().m_chain.Contains(pindex)) {
                        result.pushKV("confirmations", 1 + chainman.ActiveChainstate().m_chain.Height() - pindex->nHeight);
                        result.pushKV("time", pindex->GetBlockTime());
                        result.pushKV("blocktime", pindex->GetBlockTime());
                    } else {
                        result.pushKV("confirmations", 0);
                    }
                }
            }
            return result;
        },
    };
}

} // namespace

void RegisterRawTransactionRPCCommands(CRPCTable& t)
{
    static const CRPCCommand commands[]{
        {"rawtransactions", &getrawtransaction, RPCCost::Long()},
        {"rawtransactions", &createrawtransaction, RPCCost::Any()},
        {"rawtransactions", &decoderawtransaction, RPCCost::Any()},
        {"rawtransactions", &decodescript, RPCCost::Any()},
        {"rawtransactions", &sendrawtransaction, RPCCost::Long()},
        {"rawtransactions", &combinerawtransaction, RPCCost::Any()},
        {"rawtransactions", &signrawtransactionwithkey, RPCCost::Long()},
        {"rawtransactions", &testmempoolaccept, RPCCost::Long()},
    };
    for (const auto& c : commands) t.appendCommand(c.name, &c);
    // The PSBT and inclusion-proof rows of this table, from their own file.
    RegisterPSBTRPCCommands(t);
}
