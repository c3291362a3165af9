// Answer parts shared by the command sets: address descriptions, service
// names and transaction errors.

#include <rpc/util.h>

#include <rpc/protocol.h>
#include <util/strencodings.h>

namespace {

// Turns internal values into parts of RPC answers: a destination into a JSON object, service bits
// into an array of names, a transaction error into an error object. DescribeAddress visits the
// destination variant with this describer, whose overloads choose the flags and, for witness
// programs, add the version and the program in hex. The error functions first map the error to an
// RPC code, then pair that code with a message.
struct AddressDescriber {
    UniValue operator()(const CNoDestination&) const { return UniValue(UniValue::VOBJ); }
    UniValue operator()(const PKHash&) const { return Flags(false, false); }
    UniValue operator()(const ScriptHash&) const { return Flags(true, false); }
    UniValue operator()(const WitnessV0ScriptHash& id) const { return Witness(true, 0, id); }
    UniValue operator()(const WitnessV0KeyHash& id) const { return Witness(false, 0, id); }
    // Reported as a script, although a taproot output can also be spent with a single key
    // signature.
    UniValue operator()(const WitnessV1Taproot& tap) const { return Witness(true, 1, tap); }
    UniValue operator()(const WitnessV2MLDSA& id) const { return Witness(false, 2, id); }
    UniValue operator()(const WitnessV3SLHDSA& id) const { return Witness(false, 3, id); }
    // Has no isscript member, since an unknown version does not tell whether its program commits
    // to a script or to a key. Only the first w.length bytes of the program are printed.
    UniValue operator()(const WitnessUnknown& w) const
    {
        UniValue obj(UniValue::VOBJ);
        obj.pushKV("iswitness", true);
        obj.pushKV("witness_version", static_cast<int>(w.version));
        obj.pushKV("witness_program", HexStr(Span<const unsigned char>(w.program, w.length)));
        return obj;
    }

    static UniValue Flags(bool is_script, bool is_witness)
    {
        UniValue obj(UniValue::VOBJ);
        obj.pushKV("isscript", is_script);
        obj.pushKV("iswitness", is_witness);
        return obj;
    }
    template <typename Program>
    static UniValue Witness(bool is_script, int version, const Program& program)
    {
        UniValue obj = Flags(is_script, true);
        obj.pushKV("witness_version", version);
        obj.pushKV("witness_program", HexStr(program));
        return obj;
    }
};

} // namespace

UniValue DescribeAddress(const CTxDestination& dest) { return std::visit(AddressDescriber{}, dest); }

UniValue GetServicesNames(ServiceFlags services)
{
    UniValue names(UniValue::VARR);
    for (const std::string& name : serviceFlagsToStr(services)) names.push_back(name);
    return names;
}

// An error without its own case gets the general RPC_VERIFY_ERROR from the default branch.
int RPCErrorFromTransactionError(TransactionError error)
{
    switch (error) {
    case TransactionError::ALREADY_IN_BLOCK_CHAIN:
        return RPC_VERIFY_ALREADY_IN_CHAIN;
    case TransactionError::PEER_TO_PEER_DISABLED:
        return RPC_CLIENT_P2P_DISABLED;
    case TransactionError::REJECTED_BY_MEMPOOL:
        return RPC_VERIFY_REJECTED;
    case TransactionError::MEMPOOL_FAILURE:
        return RPC_VERIFY_ERROR;
    case TransactionError::PSBT_MALFORMED:
    case TransactionError::PSBTS_INCOMPATIBLE:
        return RPC_INVALID_PARAMETER;
    case TransactionError::SIGHASH_DIFFERS:
        return RPC_DESERIALIZATION_ERROR;
    default:
        return RPC_VERIFY_ERROR;
    }
}

// The code depends on the error alone. A given text replaces just the message, and an empty text
// counts as none.
UniValue JSONRPCTransactionError(TransactionError error, const std::string& text)
{
    return JSONRPCError(RPCErrorFromTransactionError(error),
                        text.empty() ? TransactionErrorString(error).original : text);
}
