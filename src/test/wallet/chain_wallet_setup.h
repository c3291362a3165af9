#ifndef ZELNO_TEST_WALLET_CHAIN_WALLET_SETUP_H
#define ZELNO_TEST_WALLET_CHAIN_WALLET_SETUP_H

// Wallets attached to the chain-state fixture through the real chain interface:
// blocks connected and disconnected by validation, a real mempool, and the
// notifications delivered on the scheduler's queue. Each wallet owns the fixture
// key (so P2WPKH outputs of the fixture pay it) in a SQLite file of its own.

#include <consensus/validation.h>
#include <test/interfaces/chain_fixture.h>
#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <validation.h>
#include <util/strencodings.h>
#include <validationinterface.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test {

class ChainWalletTest : public ChainInterfaceTest
{
protected:
    using ChainInterfaceTest::ChainInterfaceTest;

    void TearDown() override;

    /** A new wallet named name holding the fixture key (with_key), not attached,
     *  on the fixture's chain unless another is given. */
    std::shared_ptr<wallet::CWallet> MakeWallet(const std::string& name = "w", bool with_key = true,
                                                interfaces::Chain* chain = nullptr);
    /** The wallet in file (a wallet made here, dropped since) read again, as a
     *  start reads it: loaded on the fixture's chain, not attached. */
    std::shared_ptr<wallet::CWallet> LoadFile(const std::string& file, const std::string& name = "w");
    /** AttachChain that must succeed. */
    void Attach(const std::shared_ptr<wallet::CWallet>& wallet);
    /** Ends the wallet's registration (which holds a share of it) and drops it. */
    static void Drop(std::shared_ptr<wallet::CWallet>& wallet);
    /** Waits until every queued validation event has reached the wallets. */
    static void Sync() { SyncWithValidationInterfaceQueue(); }

    /** The change notifications a wallet raised so far (and forgets them). */
    std::vector<std::pair<uint256, wallet::ChangeType>> TakeChanges(const wallet::CWallet& wallet);

    /** Into the mempool; must be accepted. */
    void Submit(const CTransactionRef& tx);
    /** Mines 101 blocks and a block splitting a mature coinbase into n coins
     *  that anyone may spend in a standard way (a witness script of OP_1). */
    std::vector<Spendable> Fund(int n);
    /** One output of value to script from a coin of Fund, the rest less a fee to
     *  someone else. */
    CMutableTransaction Pay(const Spendable& from, const CScript& script, CAmount value) const;
    CScript Mine() const { return m_keys.ScriptFor(SpendKind::P2WPKH); }
    using ValidationTest::Mine;

    /** The stored "tx" record's size in the wallet's file, read with the sqlite3
     *  tool while the wallet's own connection (which locks the file) is closed;
     *  0 without one. */
    static size_t StoredSize(wallet::CWallet& wallet, const uint256& txid);
    /** A signed spend of output n of tx (paying the fixture key) into one output
     *  of its value less fee to script. */
    CMutableTransaction SpendMine(const CTransaction& tx, uint32_t n, const CScript& script, CAmount fee = 100000) const;

    wallet::CWalletTx::Confirmation Record(const wallet::CWallet& wallet, const uint256& txid) const;

    const CScript m_true{CScript() << OP_1};
    /** A standard script nobody here owns. */
    const CScript m_elsewhere{GetScriptForDestination(PKHash(uint160(std::vector<unsigned char>(20, 0x55))))};
    TempDir m_wallet_dir;
    LogCapture m_log{m_wallet_dir.path()};
    std::vector<std::shared_ptr<wallet::CWallet>> m_wallets;
    std::mutex m_changes_mutex;
    std::map<const wallet::CWallet*, std::vector<std::pair<uint256, wallet::ChangeType>>> m_changes;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_CHAIN_WALLET_SETUP_H
