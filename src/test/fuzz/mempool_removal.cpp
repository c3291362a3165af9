// Drives a pool through random additions, prioritisations and every way out
// (replacement, blocks with conflicts, disconnection of the last block with the
// re-added transactions linked back in, reorganisation filtering, expiry and
// trimming) over a coins tip kept in step. After each step the pool's own check
// runs at ratio 1, and every entry's descendant totals are recomputed naively.
#include <coins.h>
#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <sync.h>
#include <txmempool.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

/** A connected block with what it spent, so it can be disconnected again. */
struct ConnectedBlock {
    std::vector<CTransactionRef> txs;
    // Coins exactly as SpendCoin handed them over, so DisconnectBlock can restore them with their
    // old height and value.
    std::vector<std::pair<COutPoint, Coin>> spent;
};

// The tip, the pool and the block stack have to move together: a pool entry may spend only an
// unspent coin of m_tip or an output of another entry. m_blocks is a stack, so blocks come off in
// reverse order and their outputs are still unspent in m_tip at that point.
class PoolHarness
{
public:
    explicit PoolHarness(FuzzedDataProvider& fdp) : m_fdp(fdp)
    {
        // Twelve starting coins under invented txids, told apart by the second byte. They are not
        // coinbase outputs, so no maturity rule applies to them.
        for (uint32_t i = 0; i < 12; ++i) {
            uint256 txid;
            txid.data()[0] = 0xc0;
            txid.data()[1] = static_cast<unsigned char>(i);
            m_tip.AddCoin(COutPoint(txid, 0), Coin(CTxOut(COIN, CScript() << OP_1), 100, false), false);
            m_confirmed.insert(COutPoint(txid, 0));
        }
    }

    void Step()
    {
        LOCK(m_pool.cs_pool);
        switch (m_fdp.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
        case 1:
        case 9: Add(); break;
        case 2: Prioritise(); break;
        case 3: {
            // The shared reference keeps the transaction alive while its own entry is being
            // erased.
            if (const auto tx = PickPoolTx()) m_pool.removeRecursive(*tx, MemPoolRemovalReason::REPLACED);
            break;
        }
        case 4: ConnectBlock(); break;
        case 5: DisconnectBlock(); break;
        case 6: {
            const uint8_t refuse = m_fdp.ConsumeIntegral<uint8_t>();
            // The answer depends on the first txid byte alone, so it is stable however often an
            // entry is asked about. With refuse at 0 it is true for every entry, with 255 only for
            // txids starting with 0xff.
            m_pool.removeForReorg(m_tip, m_height, [&](const CTxMemPoolEntry& e, CCoinsView&, LockPoints&) {
                return e.GetTx().GetHash().data()[0] >= refuse;
            });
            break;
        }
        // Entry times are m_clock values starting at 1, so the cutoff falls before or among them;
        // 0 lies before them all.
        case 7: m_pool.Expire(m_fdp.ConsumeIntegralInRange<int64_t>(0, m_clock)); break;
        // The limit is 0, a quarter, half, three quarters or all of the present usage, so 0 asks
        // for an empty pool.
        case 8: m_pool.TrimToSize(m_pool.DynamicMemoryUsage() * m_fdp.ConsumeIntegralInRange<uint64_t>(0, 4) / 4); break;
        }
        m_pool.check(m_tip, m_height + 1);
        CheckDescendantTotals();
    }

private:
    FuzzedDataProvider& m_fdp;
    CCoinsView m_base;
    // Must be declared after m_base, whose address it takes. The base holds no coins, so this
    // cache is the whole coin set.
    CCoinsViewCache m_tip{&m_base};
    int m_height{1000};
    // A counter in place of real time: each entry added gets a later time than the one before.
    int64_t m_clock{0};
    // Goes into nLockTime, so two transactions with the same inputs and outputs still get
    // different txids.
    uint32_t m_nonce{0};
    std::set<COutPoint> m_confirmed; // outpoints that were ever confirmed coins
    std::vector<ConnectedBlock> m_blocks;
    CTxMemPool m_pool{nullptr, 1};

    CTransactionRef PickPoolTx()
    {
        // Without this, size() - 1 below would wrap around on an empty pool.
        if (m_pool.mapTx.empty()) return nullptr;
        auto it = m_pool.mapTx.begin();
        std::advance(it, m_fdp.ConsumeIntegralInRange<size_t>(0, m_pool.mapTx.size() - 1));
        return it->GetSharedTx();
    }

    /** Outputs nothing in the pool spends, with their values: confirmed coins and
     *  pool outputs. */
    std::vector<std::pair<COutPoint, CAmount>> Unspent() const
    {
        std::vector<std::pair<COutPoint, CAmount>> out;
        for (const COutPoint& o : m_confirmed) {
            const Coin& coin = m_tip.AccessCoin(o);
            // Outpoints stay in m_confirmed after being spent or disconnected, so the tip has to
            // be asked; a missing coin counts as spent. An output whose transaction went back to
            // the pool is therefore listed once, by the loop below.
            if (!coin.IsSpent() && !m_pool.mapNextTx.count(&o)) out.emplace_back(o, coin.out.nValue);
        }
        for (const CTxMemPoolEntry& e : m_pool.mapTx) {
            for (uint32_t i = 0; i < e.GetTx().vout.size(); ++i) {
                const COutPoint o(e.GetTx().GetHash(), i);
                if (!m_pool.mapNextTx.count(&o)) out.emplace_back(o, e.GetTx().vout[i].nValue);
            }
        }
        return out;
    }

    void Add()
    {
        std::vector<std::pair<COutPoint, CAmount>> unspent = Unspent();
        // The cap keeps the descendant walk after each step cheap. Only Add honours it;
        // DisconnectBlock may take the pool beyond 40.
        if (unspent.empty() || m_pool.mapTx.size() >= 40) return;
        CMutableTransaction m;
        CAmount in = 0;
        for (int k = m_fdp.ConsumeIntegralInRange<int>(1, 3); k > 0 && !unspent.empty(); --k) {
            const size_t pick = m_fdp.ConsumeIntegralInRange<size_t>(0, unspent.size() - 1);
            m.vin.emplace_back(unspent[pick].first);
            in += unspent[pick].second;
            // A picked outpoint leaves the list so that the transaction cannot spend it twice.
            unspent.erase(unspent.begin() + static_cast<std::ptrdiff_t>(pick));
        }
        const int outputs = m_fdp.ConsumeIntegralInRange<int>(1, 3);
        // One share more than there are outputs, and that share plus the remainder becomes the
        // fee: 10 in with 2 outputs gives 3 each and a fee of 4. Inputs too small to give each
        // output at least 1 add nothing.
        const CAmount each = in / (outputs + 1);
        if (each <= 0) return;
        for (int i = 0; i < outputs; ++i) m.vout.emplace_back(each, CScript() << OP_1);
        m.nLockTime = ++m_nonce;
        const CTransactionRef tx = MakeTransactionRef(m);
        m_pool.addUnchecked(CTxMemPoolEntry(tx, in - each * outputs, ++m_clock, static_cast<unsigned int>(m_height), false,
                                            m_fdp.ConsumeIntegralInRange<int64_t>(0, 80), LockPoints{}));
    }

    void Prioritise()
    {
        const CAmount delta = m_fdp.ConsumeIntegralInRange<CAmount>(-50'000, 50'000);
        if (!m_blocks.empty() && m_fdp.ConsumeBool()) {
            // A confirmed transaction, which comes back if its block is disconnected.
            const std::vector<CTransactionRef>& txs = m_blocks.back().txs;
            if (!txs.empty()) m_pool.PrioritiseTransaction(txs[m_fdp.ConsumeIntegralInRange<size_t>(0, txs.size() - 1)]->GetHash(), delta);
        } else if (const auto tx = PickPoolTx()) {
            m_pool.PrioritiseTransaction(tx->GetHash(), delta);
        }
    }

    /** A block of pool transactions without pool parents, and perhaps one that
     *  takes a confirmed coin from a pool transaction that is not in the block. */
    void ConnectBlock()
    {
        ConnectedBlock block;
        std::set<uint256> in_block;
        for (const CTxMemPoolEntry& e : m_pool.mapTx) {
            // Without pool parents, all inputs are coins of m_tip, so the chosen transactions can
            // be connected in any order. Their children may stay behind in the pool.
            if (e.GetMemPoolParentsConst().empty() && m_fdp.ConsumeBool()) {
                block.txs.push_back(e.GetSharedTx());
                in_block.insert(e.GetTx().GetHash());
            }
        }
        // A victim already in the block would make the conflict a double spend within that block,
        // and the assertion on SpendCoin below would fail.
        if (const auto victim = PickPoolTx(); victim && !in_block.count(victim->GetHash()) && m_fdp.ConsumeBool()) {
            for (const CTxIn& vin : victim->vin) {
                // An input created by a pool transaction has no coin in m_tip to take.
                if (m_pool.GetIter(vin.prevout.hash)) continue;
                CMutableTransaction conflict;
                conflict.vin.emplace_back(vin.prevout);
                conflict.vout.emplace_back(m_tip.AccessCoin(vin.prevout).out.nValue / 2, CScript() << OP_1);
                conflict.nLockTime = ++m_nonce;
                block.txs.push_back(MakeTransactionRef(conflict));
                break;
            }
        }
        // Raised first, so the new coins carry the height of this block.
        ++m_height;
        for (const CTransactionRef& tx : block.txs) {
            for (const CTxIn& in : tx->vin) {
                Coin spent;
                const bool was_unspent = m_tip.SpendCoin(in.prevout, &spent);
                assert(was_unspent);
                block.spent.emplace_back(in.prevout, std::move(spent));
            }
            AddCoins(m_tip, *tx, m_height);
            for (uint32_t i = 0; i < tx->vout.size(); ++i) m_confirmed.emplace(tx->GetHash(), i);
        }
        m_pool.removeForBlock(block.txs, static_cast<unsigned int>(m_height));
        m_blocks.push_back(std::move(block));
    }

    /** Takes the last block off the tip and puts its transactions back in the
     *  pool, in block order, as a reorganisation would. */
    void DisconnectBlock()
    {
        if (m_blocks.empty()) return;
        ConnectedBlock block = std::move(m_blocks.back());
        m_blocks.pop_back();
        for (auto tx = block.txs.rbegin(); tx != block.txs.rend(); ++tx) {
            for (uint32_t i = 0; i < (*tx)->vout.size(); ++i) m_tip.SpendCoin(COutPoint((*tx)->GetHash(), i));
        }
        // The outpoints were spent when the block was connected, so no unspent coin is
        // overwritten.
        for (auto& [outpoint, coin] : block.spent) m_tip.AddCoin(outpoint, std::move(coin), false);
        --m_height;
        std::vector<uint256> readded;
        std::map<COutPoint, CAmount> block_outputs;
        // Re-adding cannot conflict with the pool: while the block was connected these inputs were
        // spent in m_tip, so Unspent never offered them.
        for (const CTransactionRef& tx : block.txs) {
            CAmount in = 0;
            for (const CTxIn& vin : tx->vin) {
                // An output made earlier in the same block has just left m_tip, so its value comes
                // from block_outputs.
                const auto own = block_outputs.find(vin.prevout);
                in += own != block_outputs.end() ? own->second : m_tip.AccessCoin(vin.prevout).out.nValue;
            }
            for (uint32_t i = 0; i < tx->vout.size(); ++i) block_outputs[COutPoint(tx->GetHash(), i)] = tx->vout[i].nValue;
            m_pool.addUnchecked(CTxMemPoolEntry(tx, in - tx->GetValueOut(), ++m_clock, static_cast<unsigned int>(m_height), false, 4, LockPoints{}));
            readded.push_back(tx->GetHash());
        }
        // addUnchecked takes a new entry to have no children in the pool, but spenders of these
        // outputs may have stayed there. This call links them and corrects the totals, once all
        // the transactions are back.
        m_pool.UpdateTransactionsFromBlock(readded);
    }

    /** The descendant totals against a walk of the child links, which the check
     *  verified against the spent outpoints. */
    void CheckDescendantTotals() const
    {
        for (auto it = m_pool.mapTx.begin(); it != m_pool.mapTx.end(); ++it) {
            CTxMemPool::EntrySet descendants;
            // The result includes the entry itself, as the stored totals do, so an entry without
            // children has a count of 1.
            m_pool.CalculateDescendants(it, descendants);
            uint64_t size = 0;
            CAmount fees = 0;
            for (const auto& d : descendants) {
                size += static_cast<uint64_t>(d->GetTxSize());
                // Modified fees include the deltas from Prioritise and can be negative, hence the
                // signed sum.
                fees += d->GetModifiedFee();
            }
            assert(it->GetCountWithDescendants() == descendants.size());
            assert(it->GetSizeWithDescendants() == size);
            assert(it->GetModFeesWithDescendants() == fees);
        }
    }
};

} // namespace

FUZZ_TARGET(mempool_removal)
{
    FuzzedDataProvider fdp(buffer);
    PoolHarness harness(fdp);
    for (int steps = 0; steps < 60 && fdp.remaining_bytes() > 0; ++steps) harness.Step();
}
