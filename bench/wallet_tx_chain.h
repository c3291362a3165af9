// A chain of wallet transactions written straight into a wallet's file, for the
// benchmarks that load large wallets.

#ifndef ZELNO_BENCH_WALLET_TX_CHAIN_H
#define ZELNO_BENCH_WALLET_TX_CHAIN_H

#include <primitives/transaction.h>
#include <script/script.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <vector>

namespace bench {

/** Writes count transactions to w's file in one database transaction, each paying
 *  script and spending the first output of the one before, in order positions 0,
 *  1, ... and in state confirm; returns their outpoints. */
inline std::vector<COutPoint> WriteTransactionChain(wallet::CWallet& w, const CScript& script, int count,
                                                    const wallet::CWalletTx::Confirmation& confirm = {})
{
    std::vector<COutPoint> outpoints;
    wallet::WalletBatch batch(w.GetDatabase());
    batch.TxnBegin();
    uint256 prev = uint256::ONE;
    for (int i = 0; i < count; ++i) {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(prev, 0));
        mtx.vout.emplace_back(1000 + i, script);
        wallet::CWalletTx wtx(&w, MakeTransactionRef(mtx));
        wtx.order_pos = i;
        wtx.time_received = 1700000000 + i;
        wtx.m_confirm = confirm;
        batch.WriteTx(wtx);
        prev = wtx.GetHash();
        outpoints.emplace_back(prev, 0);
    }
    batch.WriteOrderPosNext(count);
    batch.TxnCommit();
    return outpoints;
}

} // namespace bench

#endif // ZELNO_BENCH_WALLET_TX_CHAIN_H
