// The post-quantum look-ahead of a locked wallet. A post-quantum key needs the
// seed, so while locked the look-ahead cannot grow past what a payment used up,
// and a copy of the wallet may pay keys past it. The first block judged so is
// noted (in the file too) and the unlock, once the look-ahead has grown, scans
// again from it.

#include <wallet/wallet.h>

#include <interfaces/chain.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/walletdb.h>

#include <algorithm>

namespace wallet {

using interfaces::FoundBlock;

void CWallet::LoadPQRescanFrom(int height)
{
    LOCK(m_wallet_lock);
    m_pq_rescan_from = height;
}

void CWallet::NotePQLookAheadAtLoad()
{
    AssertLockHeld(m_wallet_lock);
    if (!IsLocked() || m_pq_rescan_from) return;
    const LegacyScriptPubKeyMan* holder = PQSeedHolder();
    if (!holder) return;
    m_pq_raises_judged = holder->PQHandOutRaises();
    if (holder->PQLookAheadShort()) m_pq_rescan_from_birth = true;
}

void CWallet::NotePQLookAheadShort(int height)
{
    AssertLockHeld(m_wallet_lock);
    height = std::max(height, 0);
    if (!IsLocked() || (m_pq_rescan_from && *m_pq_rescan_from <= height)) return;
    const LegacyScriptPubKeyMan* holder = PQSeedHolder();
    if (!holder) return;
    if (!m_pq_rescan_from) {
        // Judged again only when an index moved (the load judged the rest): a
        // long scan of a locked wallet does not walk the keys at every block.
        const uint64_t raises = holder->PQHandOutRaises();
        if (raises == m_pq_raises_judged) return;
        m_pq_raises_judged = raises;
    }
    if (!holder->PQLookAheadShort()) return;
    // In the transaction of what was judged, when one is open.
    if (!WalletBatch(GetDatabase()).WritePQRescanFrom(height)) {
        WalletLogPrintf("post-quantum look-ahead: the block to scan again from could not be stored\n");
    }
    m_pq_rescan_from = height;
    WalletLogPrintf("post-quantum look-ahead used up while locked: blocks from %d are scanned again at the unlock\n",
                    height);
}

void CWallet::RescanForPQLookAhead()
{
    AssertLockNotHeld(m_wallet_lock);
    int start = 0;
    {
        LOCK(m_wallet_lock);
        LegacyScriptPubKeyMan* holder = PQSeedHolder();
        if (!m_chain || IsLocked() || !holder || (!m_pq_rescan_from && !m_pq_rescan_from_birth)) return;
        if (m_pq_rescan_from_birth) {
            // Since when the look-ahead was short is not known: from the keys' birth.
            int birth = std::max(GetLastBlockHeight(), 0);
            chain().findFirstBlockWithTimeAndHeight(holder->GetTimeFirstKey() - TIMESTAMP_WINDOW, 0,
                                                    FoundBlock().height(birth));
            const int from = std::min(m_pq_rescan_from.value_or(birth), birth);
            // Stored before the look-ahead grows, which hides the need: a scan
            // that does not complete is taken up at the next unlock.
            if (!WalletBatch(GetDatabase()).WritePQRescanFrom(from)) {
                WalletLogPrintf("post-quantum look-ahead: the block to scan again from could not be stored\n");
            }
            m_pq_rescan_from = from;
            m_pq_rescan_from_birth = false;
        }
        holder->TopUpPQKeys();
        TopUpReplacedPQSeeds();
        if (holder->PQLookAheadShort()) {
            WalletLogPrintf("post-quantum look-ahead could not grow: the scan waits for the next unlock\n");
            return;
        }
        start = *m_pq_rescan_from;
    }
    WalletRescanReserver reserver(*this);
    if (!reserver.reserve()) {
        WalletLogPrintf("post-quantum look-ahead: another scan runs, this one waits for the next unlock\n");
        return;
    }
    WalletLogPrintf("post-quantum look-ahead grown at the unlock: scanning again from block %d\n", start);
    const int tip = WITH_LOCK(m_wallet_lock, return GetLastBlockHeight());
    if (start <= tip) {
        const RescanResult result = ScanForWalletTransactions(chain().getBlockHash(start), start, {}, reserver,
                                                              /*update=*/true);
        if (result.status != RescanResult::SUCCESS) {
            WalletLogPrintf("post-quantum look-ahead: the scan did not complete, it is taken up at the next unlock\n");
            return;
        }
    }
    // The mempool's notices take the wallet lock under the node's locks: it is
    // taken first, in the order of the calls into the chain made under it.
    LOCK(m_wallet_lock);
    chain().requestMempoolTransactions(*this);
    // Locked again meanwhile and used up again: the block noted stays.
    const LegacyScriptPubKeyMan* holder = PQSeedHolder();
    if (IsLocked() && holder && holder->PQLookAheadShort()) return;
    if (!WalletBatch(GetDatabase()).ErasePQRescanFrom()) {
        WalletLogPrintf("post-quantum look-ahead: the block scanned again from could not be forgotten in the file\n");
    }
    m_pq_rescan_from.reset();
}

} // namespace wallet
