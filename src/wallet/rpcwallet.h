#ifndef ZELNO_WALLET_RPCWALLET_H
#define ZELNO_WALLET_RPCWALLET_H

// The wallet command table and the routines every wallet command shares: which
// wallet a request addresses, the wallet context it carries, and the checks a
// handler makes before it works on a wallet. The commands themselves live in
// rpcwallet/, one file per group; each group lists its rows with their place in
// the table, and rpcwallet/groups.h names the groups.

#include <rpc/server.h>
#include <support/allocators/secure.h>

#include <univalue.h>

#include <any>
#include <memory>
#include <span>
#include <string>
#include <vector>

class JSONRPCRequest;

namespace wallet {

class CWallet;
class LegacyScriptPubKeyMan;
struct WalletContext;

/** The path prefix that addresses one wallet: "/wallet/" and its name. */
inline const std::string WALLET_ENDPOINT_BASE = "/wallet/";
/** Appended to the descriptions of the commands that need an unlocked wallet. */
inline const std::string HELP_REQUIRING_PASSPHRASE =
    "\nRequires wallet passphrase to be set with walletpassphrase call if wallet is encrypted.\n";

/** One row of the wallet command table: its place (1 to 62; the table is ordered by
 *  it), its help category, the function that builds the command's help model and
 *  what its calls cost. */
struct WalletCommandRow {
    int position;
    const char* category;
    RPCHelpMan (*builder)();
    RPCCost cost;
};

// Each group of rpcwallet/ defines one function listing its rows.
#define ZELNO_WALLET_COMMAND_GROUP(rows_function) std::vector<WalletCommandRow> rows_function();
#include <wallet/rpcwallet/groups.h>
#undef ZELNO_WALLET_COMMAND_GROUP

/** The registered wallet commands in table order, built once on first use. Each
 *  record's actor builds the command's help model afresh and runs the request
 *  through it. */
std::span<const CRPCCommand> GetWalletRPCCommands();

/** True with name set when the request path begins "/wallet/": the rest of the path,
 *  percent-decoded ("+" stays). A decoded NUL stays in the name, so such a path
 *  names no wallet that can be loaded. */
bool GetWalletNameFromJSONRPCRequest(const JSONRPCRequest& request, std::string& wallet_name);
/** The wallet the request addresses: the one its path names (-18 when not loaded),
 *  else the only loaded wallet (-18 with none, -19 with several). Never null. */
std::shared_ptr<CWallet> GetWalletForJSONRPCRequest(const JSONRPCRequest& request);
/** The wallet context the wallet client put into the request; -32603 otherwise. */
WalletContext& EnsureWalletContext(const std::any& context);
/** -13 while the wallet is encrypted and locked. */
void EnsureWalletIsUnlocked(const CWallet& wallet);
/** The wallet's legacy key manager, made first when also_create allows it; -4 when
 *  the wallet has none (descriptor wallets never have one). */
LegacyScriptPubKeyMan& EnsureLegacyScriptPubKeyMan(CWallet& wallet, bool also_create = false);
/** A label argument: any string but "*" (-11); another JSON type fails with the
 *  value's type error. */
std::string LabelFromValue(const UniValue& value);
/** A passphrase argument copied into locked memory (room for 100 characters kept).
 *  One holding a NUL character is refused with -8 "passphrase must not contain NUL
 *  characters": cut at the NUL it would protect the wallet with less than the
 *  caller typed. Another JSON type fails with the value's type error. The text is
 *  never logged nor put into an error. */
SecureString PassphraseFromValue(const UniValue& value);

// --- Rescans for the wallet commands (rpcwallet/rescan.cpp) ------------------------

class WalletRescanReserver;

/** Scans from the first block of time_begin (seconds, less the timestamp window)
 *  under a held reservation; -1 "Rescan aborted by user." when an abort was asked,
 *  -4 when a block could not be scanned. */
void RescanWallet(CWallet& wallet, const WalletRescanReserver& reserver, int64_t time_begin = 0, bool update = true);

// --- End of rescans for the wallet commands -------------------------------------------

} // namespace wallet

#endif // ZELNO_WALLET_RPCWALLET_H
