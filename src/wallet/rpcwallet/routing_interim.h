#ifndef ZELNO_WALLET_RPCWALLET_ROUTING_INTERIM_H
#define ZELNO_WALLET_RPCWALLET_ROUTING_INTERIM_H

// Stand-ins for the wallet commands' request routing until the command table's
// own routines are merged; same names and behaviour.

#include <rpc/request.h>

#include <univalue.h>

#include <memory>
#include <string>

namespace wallet {

class CWallet;
class LegacyScriptPubKeyMan;

std::shared_ptr<CWallet> GetWalletForJSONRPCRequest(const JSONRPCRequest& request);
LegacyScriptPubKeyMan& EnsureLegacyScriptPubKeyMan(CWallet& wallet, bool also_create = false);
std::string LabelFromValue(const UniValue& value);

} // namespace wallet

#endif // ZELNO_WALLET_RPCWALLET_ROUTING_INTERIM_H
