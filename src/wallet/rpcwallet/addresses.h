#ifndef ZELNO_WALLET_RPCWALLET_ADDRESSES_H
#define ZELNO_WALLET_RPCWALLET_ADDRESSES_H

// The wallet commands that hand out, describe, label and list addresses. Each
// builder returns the command's declaration with its handler; the handlers select
// their wallet by the request path and run under the wallet lock.

#include <rpc/util.h>

#include <univalue.h>

class CScript;
class SigningProvider;

namespace wallet {

// Address creation and labels (rpcwallet/addresses.cpp).
RPCHelpMan getnewaddress();
RPCHelpMan getrawchangeaddress();
RPCHelpMan setlabel();
RPCHelpMan addmultisigaddress();

// Address information (rpcwallet/addressinfo.cpp).
RPCHelpMan getaddressinfo();

// Label and grouping listings (rpcwallet/labels.cpp).
RPCHelpMan listlabels();
RPCHelpMan getaddressesbylabel();
RPCHelpMan listaddressgroupings();

/** The per-kind keys of an address description: public keys, and for script
 *  hashes whose script provider knows, the script with its embedded address or
 *  its multisignature keys. provider may be null; it is only read. */
class DescribeWalletAddressVisitor
{
public:
    explicit DescribeWalletAddressVisitor(const SigningProvider* provider) : provider(provider) {}

    UniValue operator()(const CNoDestination& dest) const;
    UniValue operator()(const PKHash& pkhash) const;
    UniValue operator()(const ScriptHash& scripthash) const;
    UniValue operator()(const WitnessV0ScriptHash& id) const;
    UniValue operator()(const WitnessV0KeyHash& id) const;
    UniValue operator()(const WitnessV1Taproot& id) const;
    UniValue operator()(const WitnessV2MLDSA& id) const;
    UniValue operator()(const WitnessV3SLHDSA& id) const;
    UniValue operator()(const WitnessUnknown& id) const;

    /** Adds "script", "hex" and either "embedded" (with a top-level copy of its
     *  "pubkey") or the multisignature "sigsrequired" and "pubkeys" to obj. */
    void ProcessSubScript(const CScript& subscript, UniValue& obj) const;

private:
    const SigningProvider* const provider;
};

} // namespace wallet

#endif // ZELNO_WALLET_RPCWALLET_ADDRESSES_H
