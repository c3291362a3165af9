#ifndef ZELNO_BENCH_SPEND_WALLET_H
#define ZELNO_BENCH_SPEND_WALLET_H

// A descriptor wallet for the spending benchmarks: keys of every output type,
// confirmed coins made up on the spot, and a chain that asks nothing of a node.

#include <chainparams.h>
#include <fs.h>
#include <primitives/transaction.h>
#include <script/standard.h>
#include <test/wallet/fee_chain_stub.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/translation.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include "temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace bench {

/** A node still catching up: new transactions get lock time 0 without the
 *  chain being asked for the wallet's last block. With accept set, its mempool
 *  takes every transaction broadcast and keeps it in accepted, for the caller
 *  to notify the wallet of, as the node does after the wallet's answer. */
class CatchingUpChain : public test::FeeChainStub
{
public:
    bool isInitialBlockDownload() override { return true; }
    bool broadcastTransaction(const CTransactionRef& tx, const CAmount&, bool, std::string&) override
    {
        ++offered;
        if (accept) accepted.push_back(tx);
        return accept;
    }
    /** With knows_fund_block, the block Fund's coins claim (uint256::ONE at
     *  height 90) is on the active chain, so that history listings can show them. */
    bool findBlock(const uint256& hash, const interfaces::FoundBlock& block) override
    {
        if (!knows_fund_block || hash != uint256::ONE) return false;
        if (block.m_hash) *block.m_hash = hash;
        if (block.m_height) *block.m_height = 90;
        for (int64_t* time : {block.m_time, block.m_max_time, block.m_mtp_time}) {
            if (time) *time = 1700000000;
        }
        if (block.m_in_active_chain) *block.m_in_active_chain = true;
        return true;
    }
    /** The fund block is an ancestor of the tip (and of itself). */
    bool findAncestorByHash(const uint256& block, const uint256& ancestor, const interfaces::FoundBlock& found) override
    {
        return (block == uint256::ONE || (!tip.IsNull() && block == tip)) && findBlock(ancestor, found);
    }
    /** The node's tip is tip, and it is ready to broadcast when ready. */
    CBlockLocator getTipLocator() override { return tip.IsNull() ? CBlockLocator{} : CBlockLocator({tip}); }
    bool isReadyToBroadcast() override { return ready; }

    bool accept{false};
    bool knows_fund_block{false};
    bool ready{false};
    uint256 tip;
    uint64_t offered{0};
    std::vector<CTransactionRef> accepted;
};

/** A descriptor wallet called name over a file in its own temporary directory,
 *  on a chain that answers every lock time final, with a key pool of keypool
 *  (empty: the default a user has); removed afterwards. */
class BenchWallet
{
public:
    explicit BenchWallet(const std::string& keypool = "2", const std::string& name = "bench")
    {
        SelectParams("regtest");
        if (keypool.empty()) {
            gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("keypool"); });
        } else {
            gArgs.ForceSetArg("-keypool", keypool);
        }
        m_dir = MakeTempDir("zelno_bench_spend_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(m_dir) / "w", wallet::DatabaseOptions{}, status, error);
        wallet = std::make_shared<wallet::CWallet>(&m_chain, name, std::move(db));
        wallet->AddWalletFlags(wallet::WALLET_FLAG_DESCRIPTORS);
        LOCK(wallet->m_wallet_lock);
        wallet->SetupDescriptorScriptPubKeyMans();
        wallet->SetLastBlockProcessed(100, uint256::ONE);
    }
    ~BenchWallet()
    {
        wallet.reset();
        gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("keypool"); });
        boost::system::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    CScript NewScript(OutputType type)
    {
        LOCK(wallet->m_wallet_lock);
        CTxDestination dest;
        std::string error;
        wallet->GetScriptPubKeyMan(type, false)->GetNewDestination(type, dest, error);
        return GetScriptForDestination(dest);
    }

    /** A confirmed wallet transaction with n outputs of 1 ZLN to script; salt
     *  makes it unique. */
    CTransactionRef Fund(const CScript& script, int n, uint32_t salt)
    {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, static_cast<unsigned char>(salt))), salt));
        for (int i = 0; i < n; ++i) mtx.vout.emplace_back(COIN, script);
        const CTransactionRef tx = MakeTransactionRef(std::move(mtx));
        LOCK(wallet->m_wallet_lock);
        auto& wtx = wallet->mapWallet.emplace(tx->GetHash(), wallet::CWalletTx(wallet.get(), tx)).first->second;
        wtx.m_confirm = {wallet::CWalletTx::CONFIRMED, 90, uint256::ONE, 0};
        wallet->AddUnspentRecord(tx->GetHash());
        return tx;
    }

    /** The temporary directory the wallet's file is in. */
    const std::string& Dir() const { return m_dir; }
    CatchingUpChain& Chain() { return m_chain; }

    /** Shared, so that a wallet interface can be made over it; the last owner
     *  must let go before this object does. */
    std::shared_ptr<wallet::CWallet> wallet;

private:
    CatchingUpChain m_chain;
    std::string m_dir;
};

} // namespace bench

#endif // ZELNO_BENCH_SPEND_WALLET_H
