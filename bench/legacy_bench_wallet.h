// A legacy wallet on a header chain, filled with confirmed transactions, for the
// wallet benchmarks that need a large history.

#ifndef ZELNO_BENCH_LEGACY_BENCH_WALLET_H
#define ZELNO_BENCH_LEGACY_BENCH_WALLET_H

#include <key.h>
#include <script/standard.h>
#include <util/translation.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "header_chain_node.h"
#include "temp_dir.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

/** Adds count new keys to legacy. */
inline void AddNewKeys(wallet::LegacyScriptPubKeyMan& legacy, int count)
{
    for (int i = 0; i < count; ++i) {
        CKey key;
        key.MakeNewKey(true);
        legacy.AddKeyPubKey(key, key.GetPubKey());
    }
}

/** Owns a scratch directory and a wallet in it named name, holding count
 *  transactions that each pay two of 100 own keys and spend the previous one's
 *  first output, all confirmed at the node's tip and in order positions 0, 1, ... */
struct LegacyBenchWallet {
    HeaderChainNode node{10};
    std::string dir;
    std::shared_ptr<wallet::CWallet> w;

    LegacyBenchWallet(const std::string& name, int count)
    {
        EnsureECC();
        dir = MakeTempDir("zelno_bench_" + name + "_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(dir) / "w", wallet::DatabaseOptions{}, status, error);
        w = std::make_shared<wallet::CWallet>(node.chain.get(), name, std::move(db));
        LOCK(w->m_wallet_lock);
        auto* legacy = w->GetOrCreateLegacyScriptPubKeyMan();
        std::vector<CScript> scripts;
        for (int i = 0; i < 100; ++i) {
            CKey key;
            key.MakeNewKey(true);
            legacy->AddKeyPubKey(key, key.GetPubKey());
            scripts.push_back(GetScriptForDestination(WitnessV0KeyHash(key.GetPubKey())));
        }
        uint256 previous = uint256::ONE;
        for (int i = 0; i < count; ++i) {
            CMutableTransaction mtx;
            mtx.vin.emplace_back(COutPoint(previous, 0));
            mtx.vout.emplace_back(COIN, scripts[i % scripts.size()]);
            mtx.vout.emplace_back(COIN / 2, scripts[(i * 7 + 3) % scripts.size()]);
            const CTransactionRef tx = MakeTransactionRef(mtx);
            w->LoadToWallet(tx->GetHash(), [&](wallet::CWalletTx& wtx, bool) {
                wtx.SetTx(tx);
                wtx.order_pos = i;
                wtx.m_confirm = wallet::CWalletTx::Confirmation{wallet::CWalletTx::CONFIRMED, 0,
                                                                node.tip->GetBlockHash(), 0};
                return true;
            });
            previous = tx->GetHash();
        }
        w->SetLastBlockProcessed(node.tip->nHeight, node.tip->GetBlockHash());
    }
    ~LegacyBenchWallet()
    {
        w.reset();
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
};

/** A LegacyBenchWallet listed in the registry of loaded wallets while it lives,
 *  so that the wallet commands find it by name. */
struct RegisteredBenchWallet : LegacyBenchWallet {
    RegisteredBenchWallet(const std::string& name, int count) : LegacyBenchWallet(name, count) { wallet::AddWallet(w); }
    ~RegisteredBenchWallet() { wallet::RemoveWallet(w, std::nullopt); }
};

} // namespace bench

#endif // ZELNO_BENCH_LEGACY_BENCH_WALLET_H
