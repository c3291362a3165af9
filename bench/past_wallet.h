#ifndef ZELNO_BENCH_PAST_WALLET_H
#define ZELNO_BENCH_PAST_WALLET_H

// A registered descriptor wallet with a long confirmed history and a few unspent
// coins, paying into a mempool that takes everything, and the timing helpers of
// the benchmarks that measure calls on it.

#include <key.h>
#include <script/standard.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include "spend_wallet.h"
#include "wallet_rpc_call.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/** This thread's processor time, seconds: what a call costs without the waits
 *  for the disk and for a processor, which a loaded machine stretches. */
inline double ThreadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double Quantile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

/** A script of nobody here, the same for the same n. */
inline CScript Outside(uint32_t n)
{
    std::vector<unsigned char> hash(20, 0x5a);
    for (int i = 0; i < 4; ++i) hash[i] = static_cast<unsigned char>(n >> (8 * i));
    return GetScriptForDestination(WitnessV0KeyHash(uint160(hash)));
}

/** A registered descriptor wallet at the default key pool whose history is past
 *  confirmed payments, each spending the change of the one before and paying
 *  someone else (all spent or not the wallet's), and then `coins` unspent coins of
 *  1 ZLN; its mempool takes every payment and tells the wallet after the answer. */
struct HistoryWallet {
    bench::BenchWallet bw;
    std::shared_ptr<wallet::CWallet> listed;
    CScript coin_script;
    uint32_t salt{1};

    HistoryWallet(const std::string& name, int past, int coins) : bw(/*keypool=*/"", name)
    {
        bw.Chain().accept = true;
        bw.Chain().knows_fund_block = true;
        listed = std::shared_ptr<wallet::CWallet>(bw.wallet.get(), [](wallet::CWallet*) {});
        wallet::AddWallet(listed);
        WritePast(past);
        coin_script = bw.NewScript(OutputType::BECH32);
        for (int i = 0; i < coins; ++i) Coin();
        // The first listing builds what the later ones keep.
        bench::CallWalletCommand(*bw.wallet, "listunspent", "[]");
    }
    ~HistoryWallet() { wallet::RemoveWallet(listed, std::nullopt); }

    void WritePast(int past)
    {
        wallet::CWallet& w = *bw.wallet;
        std::vector<CScript> own;
        for (int i = 0; i < 50; ++i) own.push_back(bw.NewScript(OutputType::BECH32));
        LOCK(w.m_wallet_lock);
        wallet::WalletBatch batch(w.GetDatabase());
        batch.TxnBegin();
        COutPoint prev(uint256::ONE, 7);
        for (int i = 0; i < past; ++i) {
            CMutableTransaction mtx;
            mtx.vin.emplace_back(prev);
            mtx.vout.emplace_back(COIN / 100, Outside(static_cast<uint32_t>(i)));
            // The last one's change goes elsewhere too: nothing of the history is left.
            mtx.vout.emplace_back(COIN, i + 1 < past ? own[i % own.size()] : Outside(~static_cast<uint32_t>(i)));
            const CTransactionRef tx = MakeTransactionRef(std::move(mtx));
            w.LoadToWallet(tx->GetHash(), [&](wallet::CWalletTx& wtx, bool) {
                wtx.SetTx(tx);
                wtx.order_pos = w.IncOrderPosNext(&batch);
                wtx.time_received = 1700000000 + i;
                wtx.from_me = true;
                return true;
            });
            wallet::CWalletTx& wtx = w.mapWallet.at(tx->GetHash());
            wtx.m_confirm = {wallet::CWalletTx::CONFIRMED, 90, uint256::ONE, 0};
            batch.WriteTx(wtx);
            prev = COutPoint(tx->GetHash(), 1);
        }
        batch.TxnCommit();
    }

    /** A new confirmed coin of 1 ZLN. */
    void Coin() { bw.Fund(coin_script, 1, salt++); }

    /** What the node does after answering: the payment reaches the wallet from the mempool. */
    void Deliver()
    {
        for (const CTransactionRef& tx : bw.Chain().accepted) bw.wallet->transactionAddedToMempool(tx, 0);
        bw.Chain().accepted.clear();
    }
};

} // namespace bench

#endif // ZELNO_BENCH_PAST_WALLET_H
