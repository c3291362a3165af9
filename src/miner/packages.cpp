// Package selection of block assembly: pure work on the pool the assembler reads.

#include <miner.h>

#include <consensus/tx_verify.h>
#include <logging.h>
#include <util/args.h>

#include <algorithm>
#include <cassert>
#include <string>

namespace {

/** Takes an included ancestor's figures off a modified entry. */
struct update_for_parent_inclusion {
    explicit update_for_parent_inclusion(CTxMemPool::EntryIter it) : iter(it) {}

    void operator()(CTxMemPoolModifiedEntry& e) const
    {
        e.mod_fees_with_ancestors -= iter->GetModifiedFee();
        e.size_with_ancestors -= static_cast<uint64_t>(iter->GetTxSize());
        e.sigop_cost_with_ancestors -= iter->GetSigOpCost();
    }

    CTxMemPool::EntryIter iter;
};

} // namespace

void BlockAssembler::resetBlock()
{
    inBlock.clear();
    m_block_weight = COINBASE_WEIGHT_RESERVE;
    m_block_sigops_cost = COINBASE_SIGOPS_RESERVE;
    m_include_witness = false;
    m_block_tx_count = 0;
    m_block_fees = 0;
}

bool BlockAssembler::TestPackage(uint64_t packageSize, int64_t packageSigOpsCost) const
{
    if (m_block_weight + WITNESS_SCALE_FACTOR * packageSize >= m_max_weight) return false;
    if (static_cast<int64_t>(m_block_sigops_cost) + packageSigOpsCost >= MAX_BLOCK_SIGOPS_COST) return false;
    return true;
}

bool BlockAssembler::TestPackageTransactions(const CTxMemPool::EntrySet& package) const
{
    for (const CTxMemPool::EntryIter& it : package) {
        if (!IsFinalTx(it->GetTx(), m_height, m_lock_time_cutoff)) return false;
        if (!m_include_witness && it->GetTx().HasWitness()) return false;
    }
    return true;
}

void BlockAssembler::AddToBlock(CTxMemPool::EntryIter iter)
{
    m_template->block.vTransactions.emplace_back(iter->GetSharedTx());
    m_template->fees.push_back(iter->GetFee());
    m_template->sigops_costs.push_back(iter->GetSigOpCost());
    m_block_weight += iter->GetTxWeight();
    ++m_block_tx_count;
    m_block_sigops_cost += static_cast<uint64_t>(iter->GetSigOpCost());
    m_block_fees += iter->GetFee();
    inBlock.insert(iter);

    if (gArgs.GetBoolArg("-printpriority", DEFAULT_PRINTPRIORITY)) {
        LogPrintf("fee %s txid %s\n",
                  CFeeRate(iter->GetModifiedFee(), static_cast<uint32_t>(iter->GetTxSize())).ToString(),
                  iter->GetTx().GetHash().ToString());
    }
}

int BlockAssembler::UpdatePackagesForAdded(const CTxMemPool::EntrySet& alreadyAdded,
                                           ModifiedEntrySet& mapModifiedTx) const
{
    AssertLockHeld(m_mempool.cs_pool);
    int nDescendantsUpdated = 0;
    for (const CTxMemPool::EntryIter& it : alreadyAdded) {
        CTxMemPool::EntrySet descendants;
        m_mempool.CalculateDescendants(it, descendants);
        for (const CTxMemPool::EntryIter& desc : descendants) {
            if (alreadyAdded.count(desc)) continue;
            ++nDescendantsUpdated;
            auto mit = mapModifiedTx.find(desc);
            if (mit == mapModifiedTx.end()) {
                CTxMemPoolModifiedEntry modEntry(desc);
                update_for_parent_inclusion{it}(modEntry);
                mapModifiedTx.insert(modEntry);
            } else {
                mapModifiedTx.modify(mit, update_for_parent_inclusion(it));
            }
        }
    }
    return nDescendantsUpdated;
}

bool BlockAssembler::SkipMapTxEntry(CTxMemPool::EntryIter it, ModifiedEntrySet& mapModifiedTx,
                                    CTxMemPool::EntrySet& failedTx) const
{
    return mapModifiedTx.count(it) || inBlock.count(it) || failedTx.count(it);
}

void BlockAssembler::onlyUnconfirmed(CTxMemPool::EntrySet& testSet) const
{
    for (auto it = testSet.begin(); it != testSet.end();) {
        it = inBlock.count(*it) ? testSet.erase(it) : std::next(it);
    }
}

void BlockAssembler::SortForBlock(const CTxMemPool::EntrySet& package,
                                  std::vector<CTxMemPool::EntryIter>& sortedEntries) const
{
    sortedEntries.assign(package.begin(), package.end());
    std::sort(sortedEntries.begin(), sortedEntries.end(), CompareTxIterByAncestorCount());
}

void BlockAssembler::addPackageTxs(int& nPackagesSelected, int& nDescendantsUpdated)
{
    AssertLockHeld(m_mempool.cs_pool);

    // Entries whose ancestors are partly in the block, ranked by what remains.
    ModifiedEntrySet mapModifiedTx;
    // Packages taken from mapModifiedTx that did not fit; the pool's index walk
    // must not offer them again.
    CTxMemPool::EntrySet failedTx;

    UpdatePackagesForAdded(inBlock, mapModifiedTx);

    const auto& by_score = m_mempool.mapTx.get<ancestor_score>();
    auto& modified_by_score = mapModifiedTx.get<ancestor_score>();
    auto mi = by_score.begin();
    int nConsecutiveFailed = 0;

    while (mi != by_score.end() || !mapModifiedTx.empty()) {
        if (mi != by_score.end() && SkipMapTxEntry(m_mempool.mapTx.project<0>(mi), mapModifiedTx, failedTx)) {
            ++mi;
            continue;
        }

        // The better of the pool's next entry and the best modified entry.
        auto modit = modified_by_score.begin();
        bool fUsingModified = false;
        CTxMemPool::EntryIter iter;
        if (mi == by_score.end()) {
            iter = modit->entry;
            fUsingModified = true;
        } else {
            iter = m_mempool.mapTx.project<0>(mi);
            if (modit != modified_by_score.end() &&
                CompareTxMemPoolEntryByAncestorFee()(*modit, CTxMemPoolModifiedEntry(iter))) {
                iter = modit->entry;
                fUsingModified = true;
            } else {
                ++mi;
            }
        }

        assert(!inBlock.count(iter));

        uint64_t packageSize = iter->GetSizeWithAncestors();
        CAmount packageFees = iter->GetModFeesWithAncestors();
        int64_t packageSigOpsCost = iter->GetSigOpCostWithAncestors();
        if (fUsingModified) {
            packageSize = modit->size_with_ancestors;
            packageFees = modit->mod_fees_with_ancestors;
            packageSigOpsCost = modit->sigop_cost_with_ancestors;
        }

        // Both sources are in rate order, so nothing later pays enough either.
        if (packageFees < m_min_fee_rate.GetFee(static_cast<uint32_t>(packageSize))) return;

        if (!TestPackage(packageSize, packageSigOpsCost)) {
            if (fUsingModified) {
                modified_by_score.erase(modit);
                failedTx.insert(iter);
            }
            ++nConsecutiveFailed;
            if (nConsecutiveFailed > MAX_FAILED_PACKAGE_ATTEMPTS &&
                m_block_weight > m_max_weight - COINBASE_WEIGHT_RESERVE) {
                // Nearly full, and nothing seems to fit any more.
                break;
            }
            continue;
        }

        CTxMemPool::EntrySet ancestors;
        std::string dummy;
        constexpr uint64_t NO_LIMIT = CTxMemPool::NO_LIMIT;
        m_mempool.CalculateMemPoolAncestors(*iter, ancestors, NO_LIMIT, NO_LIMIT, NO_LIMIT, NO_LIMIT, dummy,
                                            /*search_parents=*/false);
        onlyUnconfirmed(ancestors);
        ancestors.insert(iter);

        if (!TestPackageTransactions(ancestors)) {
            if (fUsingModified) {
                modified_by_score.erase(modit);
                failedTx.insert(iter);
            }
            continue;
        }

        nConsecutiveFailed = 0;

        std::vector<CTxMemPool::EntryIter> sortedEntries;
        SortForBlock(ancestors, sortedEntries);
        for (const CTxMemPool::EntryIter& entry : sortedEntries) {
            AddToBlock(entry);
            mapModifiedTx.erase(entry);
        }

        ++nPackagesSelected;
        nDescendantsUpdated += UpdatePackagesForAdded(ancestors, mapModifiedTx);
    }
}
