#ifndef ZELNO_INTERFACES_WALLET_H
#define ZELNO_INTERFACES_WALLET_H

#include <interfaces/chain.h>
#include <support/allocators/secure.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ArgsManager;
struct bilingual_str;
namespace wallet {
class CWallet;
} // namespace wallet

#include <memory>

namespace wallet {
class CWallet;
} // namespace wallet

namespace interfaces {

class Handler;

/** One loaded wallet as the GUI and the node's clients see it. */
class Wallet
{
public:
    virtual ~Wallet() = default;

    // --- Wallet client: what the client's operations need of a wallet ---------------
    virtual std::string getWalletName() = 0;
    /** The wallet itself, for code inside the wallet layer. */
    virtual wallet::CWallet* wallet() = 0;
    // --- End of the wallet client's block --------------------------------------------
};

/** The wallet client: the chain client that also lets the GUI create and load
 *  wallets. Its wallet operations come with the wallet. */
class WalletClient : public ChainClient
{
public:
    // --- Wallet client operations ------------------------------------------------------
    /** A new descriptor wallet under name (a path inside the wallet directory), loaded
     *  and added to the start-up list; null with error (and warnings) set on failure.
     *  The passphrase is only kept in locked memory and never logged. */
    virtual std::unique_ptr<Wallet> createWallet(const std::string& name, const SecureString& passphrase,
                                                 uint64_t wallet_creation_flags, bilingual_str& error,
                                                 std::vector<bilingual_str>& warnings) = 0;
    /** Loads an existing wallet and adds it to the start-up list; null on failure. */
    virtual std::unique_ptr<Wallet> loadWallet(const std::string& name, bilingual_str& error,
                                               std::vector<bilingual_str>& warnings) = 0;
    virtual std::string getWalletDir() = 0;
    /** The wallets found in the wallet directory, relative to it, loaded or not. */
    virtual std::vector<std::string> listWalletDir() = 0;
    /** The loaded wallets, in the order they were loaded. */
    virtual std::vector<std::unique_ptr<Wallet>> getWallets() = 0;
    using LoadWalletFn = std::function<void(std::unique_ptr<Wallet> wallet)>;
    /** fn hears of every wallet loaded afterwards, by any path, on the loading thread. */
    virtual std::unique_ptr<Handler> handleLoadWallet(LoadWalletFn fn) = 0;
    // --- End of wallet client operations -------------------------------------------------
};

// --- Wallet client factories (wallet/interfaces.cpp) -------------------------------------
/** The interface object of wallet, holding a share of it; null for an empty reference. */
std::unique_ptr<Wallet> MakeWallet(const std::shared_ptr<wallet::CWallet>& wallet);
/** The wallet client over chain and args, which must outlive it. */
std::unique_ptr<WalletClient> MakeWalletClient(Chain& chain, ArgsManager& args);
// --- End of wallet client factories ------------------------------------------------------

} // namespace interfaces

#endif // ZELNO_INTERFACES_WALLET_H
