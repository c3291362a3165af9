#ifndef ZELNO_WALLET_LOAD_H
#define ZELNO_WALLET_LOAD_H

// The wallets through the node's life: checked before the chain loads, loaded
// after it, started with their periodic jobs at the end of start-up, flushed,
// closed and unloaded at shutdown. The wallet client calls these; options are read
// from gArgs except in StartWallets.

class ArgsManager;
class CScheduler;
namespace interfaces {
class Chain;
} // namespace interfaces

namespace wallet {

/** Checks -walletdir (replacing it by its canonical path) and that every -wallet
 *  opens; false after reporting an initialisation error. A -wallet that does not
 *  exist is skipped with a warning, a duplicate checked once. */
bool VerifyWallets(interfaces::Chain& chain);
/** Makes and lists every existing -wallet, in order; false after reporting. */
bool LoadWallets(interfaces::Chain& chain);
/** Starts every listed wallet and schedules the flush offer (every 500 ms, with
 *  -flushwallet) and the rebroadcast check (every 1,000 ms). */
void StartWallets(CScheduler& scheduler, const ArgsManager& args);
void FlushWallets();
/** Closes every wallet's database; the wallets stay listed. */
void StopWallets();
/** Unlists and unloads every wallet, the last loaded first, waiting for each. */
void UnloadWallets();

} // namespace wallet

#endif // ZELNO_WALLET_LOAD_H
