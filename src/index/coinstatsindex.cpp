/*
 * Carries a MuHash set state and a group of counters from block to block and stores a snapshot for
 * each block. WriteBlock moves the state forward and ReverseBlock moves it back, both through
 * CoinStatsState::Apply with opposite signs. The snapshots hold the finished digest but not the
 * set state, so returning to an older block means undoing blocks one at a time, each checked
 * against its parent's snapshot. Init must bring set state and counters to the same block before
 * any block is applied.
 */
#include <index/coinstatsindex.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/block_check.h>
#include <index/height_hash_records.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/coinstats.h>
#include <node/cs_main.h>
#include <primitives/block.h>
#include <serialize.h>
#include <undo.h>
#include <util/args.h>
#include <validation.h>

#include <cassert>
#include <string>
#include <utility>

std::unique_ptr<CoinStatsIndex> g_coin_stats_index;

namespace {

constexpr uint8_t DB_MUHASH{'M'};
constexpr const char* HEIGHT_KEY_LABEL{"coinstatsindex"};

using index_records::DBHashKey;

index_records::DBHeightKey DBHeightKey(int height)
{
    return index_records::DBHeightKey(height, HEIGHT_KEY_LABEL);
}

/** The figures after one block; every counter a running total from genesis. */
struct DBVal {
    uint256 muhash;
    uint64_t transaction_output_count{0};
    uint64_t bogo_size{0};
    CAmount total_amount{0};
    CAmount total_subsidy{0};
    // The prefix block_ does not mean a per-block amount. To get one, subtract the parent's
    // record: with 70 stored at height 9 and 75 at height 10, block 10 contributed 5.
    CAmount block_unspendable_amount{0};
    CAmount block_prevout_spent_amount{0};
    CAmount block_new_outputs_ex_coinbase_amount{0};
    CAmount block_coinbase_amount{0};
    CAmount unspendables_genesis_block{0};
    CAmount unspendables_zlp30{0};
    CAmount unspendables_scripts{0};
    CAmount unspendables_unclaimed_rewards{0};

    SERIALIZE_METHODS(DBVal, obj)
    {
        // The order and types listed here are the stored format. Moving, adding or removing a
        // field makes records already in the database decode wrongly or not at all.
        READWRITE(obj.muhash, obj.transaction_output_count, obj.bogo_size, obj.total_amount, obj.total_subsidy,
                  obj.block_unspendable_amount, obj.block_prevout_spent_amount,
                  obj.block_new_outputs_ex_coinbase_amount, obj.block_coinbase_amount,
                  obj.unspendables_genesis_block, obj.unspendables_zlp30, obj.unspendables_scripts,
                  obj.unspendables_unclaimed_rewards);
    }
};

bool LookUpOne(const CDBWrapper& db, const CBlockIndex* block_index, DBVal& result)
{
    return index_records::LookUpOne(db, HEIGHT_KEY_LABEL, block_index, result);
}

/** The parent's record of pindex (above genesis), logged under caller when the
 *  height record names another block and no hash record exists. */
bool ReadParentRecord(const CDBWrapper& db, const CBlockIndex* pindex, const char* caller, DBVal& parent)
{
    std::pair<uint256, DBVal> read_out;
    if (!db.Read(DBHeightKey(pindex->nHeight - 1), read_out)) return false;
    const uint256 expected_block_hash = pindex->pprev->GetBlockHash();
    if (read_out.first == expected_block_hash) {
        parent = std::move(read_out.second);
        return true;
    }
    // WriteBlock overwrites whatever its height key held, so that key may now name a block of
    // another branch. The copy that KeepBranchRecords made under the hash is then the one to use.
    if (!db.Read(DBHashKey(expected_block_hash), parent)) {
        return error("%s: previous block header belongs to unexpected block %s; expected %s", caller,
                     read_out.first.ToString(), expected_block_hash.ToString());
    }
    return true;
}

/** The undo data of a block above genesis, refused unless it has one entry per
 *  non-coinbase transaction and one coin per input. */
bool ReadMatchingUndo(const CBlock& block, const CBlockIndex* pindex, CBlockUndo& block_undo)
{
    if (!node::UndoReadFromDisk(block_undo, pindex)) return false;
    // Apply indexes the undo data by the block's own positions without bounds checks, so the
    // shapes must agree here. The empty test comes first because size() - 1 would wrap on an empty
    // block. Three transactions need exactly two undo entries.
    if (block.vTransactions.empty() || block_undo.vTransactionUndo.size() != block.vTransactions.size() - 1) {
        return error("%s: undo data of block %s does not match its transactions", __func__,
                     pindex->GetBlockHash().ToString());
    }
    for (size_t i = 1; i < block.vTransactions.size(); ++i) {
        if (block_undo.vTransactionUndo[i - 1].vprevout.size() != block.vTransactions[i]->vin.size()) {
            return error("%s: undo data of block %s does not match its transactions", __func__,
                         pindex->GetBlockHash().ToString());
        }
    }
    return true;
}

} // namespace

CoinStatsIndex::CoinStatsIndex(size_t n_cache_size, bool f_memory, bool f_wipe)
{
    const fs::path path = gArgs.GetDataDir() / "indexes" / "coinstats";
    fs::create_directories(path);
    m_db = std::make_unique<BaseIndex::DB>(path / "db", n_cache_size, f_memory, f_wipe);
}

CoinStatsIndex::~CoinStatsIndex()
{
    // This has to happen in the derived destructor: once its body ends, m_db and the overrides of
    // this class are gone, and a running sync thread would still need them.
    Interrupt();
    Stop();
}

// The running state and one block's effect on it, in either direction: sign +1
// adds the block (its outputs enter the set, the coins it spends leave it), -1
// takes it back.
struct CoinStatsState {
    /** Calls f(name, member, field) for each counter of the running state and the
     *  record field of the same name, in the order of the consistency check. */
    template <typename State, typename Record, typename F>
    static void ForEachCounter(State& s, Record& v, F f)
    {
        // Saving, restoring and checking all go through this list. A counter left out would be
        // zero in new records, keep a stale value after a load and escape the comparison. The
        // templates let either side be const, depending on the direction of the copy.
        f("transaction_output_count", s.m_transaction_output_count, v.transaction_output_count);
        f("total_amount", s.m_total_amount, v.total_amount);
        f("bogo_size", s.m_bogo_size, v.bogo_size);
        f("total_subsidy", s.m_total_subsidy, v.total_subsidy);
        f("block_unspendable_amount", s.m_block_unspendable_amount, v.block_unspendable_amount);
        f("block_prevout_spent_amount", s.m_block_prevout_spent_amount, v.block_prevout_spent_amount);
        f("block_new_outputs_ex_coinbase_amount", s.m_block_new_outputs_ex_coinbase_amount,
          v.block_new_outputs_ex_coinbase_amount);
        f("block_coinbase_amount", s.m_block_coinbase_amount, v.block_coinbase_amount);
        f("unspendables_genesis_block", s.m_unspendables_genesis_block, v.unspendables_genesis_block);
        f("unspendables_zlp30", s.m_unspendables_zlp30, v.unspendables_zlp30);
        f("unspendables_scripts", s.m_unspendables_scripts, v.unspendables_scripts);
        f("unspendables_unclaimed_rewards", s.m_unspendables_unclaimed_rewards, v.unspendables_unclaimed_rewards);
    }

    /** The counters of the running state, as a record holds them (muhash unset). */
    static DBVal CountersOf(const CoinStatsIndex& s)
    {
        DBVal v;
        ForEachCounter(s, v, [](const char*, const auto& member, auto& field) { field = member; });
        return v;
    }

    /** Takes the counters (not the set) from a record. */
    static void SetCounters(CoinStatsIndex& s, const DBVal& v)
    {
        // The caller has to make sure that m_muhash is the state of the same block; nothing here
        // compares the two.
        ForEachCounter(s, v, [](const char*, auto& member, const auto& field) { member = field; });
    }

    /** The name of the first figure of the running state that differs from
     *  record, or null. */
    static const char* FirstDifference(CoinStatsIndex& s, const DBVal& record)
    {
        uint256 digest;
        // Both kinds of figure are needed: equal counts and sums do not prove equal sets, and the
        // digest says nothing about the subsidy and unspendable totals.
        s.m_muhash.Finalize(digest);
        if (digest != record.muhash) return "muhash";
        const char* differs = nullptr;
        ForEachCounter(s, record, [&differs](const char* name, const auto& member, const auto& field) {
            if (!differs && member != field) differs = name;
        });
        return differs;
    }

    // Needs undo data already matched to the block and a height above genesis. Reversal can walk
    // the transactions in the same forward order because MuHash insertions and removals commute:
    // an output created and spent within the block cancels out in either direction.
    static void Apply(CoinStatsIndex& s, const CBlock& block, const CBlockUndo& block_undo, int height, int sign)
    {
        s.m_total_subsidy += sign * GetBlockSubsidy(height, Params().GetConsensus());
        for (size_t i = 0; i < block.vTransactions.size(); ++i) {
            const CTransaction& tx = *block.vTransactions[i];
            const bool coinbase = tx.IsCoinBase();
            for (uint32_t j = 0; j < tx.vout.size(); ++j) {
                const CTxOut& out = tx.vout[j];
                // Such an output is booked as unspendable and nowhere else. It skips the coin set
                // and also the coinbase and new-output totals, otherwise its value would count
                // twice in the balance below.
                if (out.scriptPubKey.IsUnspendable()) {
                    s.m_block_unspendable_amount += sign * out.nValue;
                    s.m_unspendables_scripts += sign * out.nValue;
                    continue;
                }
                // Height and coinbase flag are part of the coin. When a later block spends it, the
                // coin from the undo data must serialize to the same bytes, or its removal would
                // not cancel this insertion.
                const Coin coin(out, height, coinbase);
                Change(s, COutPoint(tx.GetHash(), j), coin, sign);
                (coinbase ? s.m_block_coinbase_amount : s.m_block_new_outputs_ex_coinbase_amount) +=
                    sign * out.nValue;
            }
            if (coinbase) continue;
            const CTxUndo& tx_undo = block_undo.vTransactionUndo[i - 1];
            for (size_t j = 0; j < tx.vin.size(); ++j) {
                const Coin& spent = tx_undo.vprevout[j];
                // The set moves against the block here: adding the block removes the coin,
                // reversing the block puts it back. The spent total below still follows the
                // block's own sign.
                Change(s, tx.vin[j].prevout, spent, -sign);
                s.m_block_prevout_spent_amount += sign * spent.out.nValue;
            }
        }
        // What the block's coinbase left unclaimed keeps the totals balanced.
        const CAmount unclaimed = (s.m_block_prevout_spent_amount + s.m_total_subsidy) -
                                  (s.m_block_new_outputs_ex_coinbase_amount + s.m_block_coinbase_amount +
                                   s.m_block_unspendable_amount);
        // The invariant is spent + subsidy = new outputs + coinbase + unspendable, over the totals
        // from genesis. From balanced totals, a block with subsidy 50 that spends 10, creates 9
        // and pays its coinbase 48 leaves 60 - 57 = 3, booked here. On reversal those amounts come
        // off first, the formula gives 0 - 3 = -3, and adding that clears the 3, so no sign is
        // needed.
        s.m_block_unspendable_amount += unclaimed;
        s.m_unspendables_unclaimed_rewards += unclaimed;
    }

    /** A coin enters (sign +1) or leaves (-1) the set. */
    static void Change(CoinStatsIndex& s, const COutPoint& outpoint, const Coin& coin, int sign)
    {
        const CDataStream ser = TxOutSer(outpoint, coin);
        const uint64_t bogo = GetBogoSize(coin.out.scriptPubKey);
        if (sign > 0) {
            s.m_muhash.Insert(MakeUCharSpan(ser));
            ++s.m_transaction_output_count;
            s.m_bogo_size += bogo;
        } else {
            s.m_muhash.Remove(MakeUCharSpan(ser));
            --s.m_transaction_output_count;
            s.m_bogo_size -= bogo;
        }
        s.m_total_amount += sign * coin.out.nValue;
    }
};

void CoinStatsIndex::ResetState()
{
    m_muhash = MuHash3072();
    CoinStatsState::SetCounters(*this, DBVal{});
}

bool CoinStatsIndex::WriteBlock(const CBlock& block, const CBlockIndex* pindex)
{
    if (pindex->nHeight == 0) {
        const CAmount subsidy = GetBlockSubsidy(0, Params().GetConsensus());
        // The genesis outputs never enter the set.
        m_total_subsidy += subsidy;
        // Booked on both sides of the balance that Apply relies on. Without this, the next block
        // would report the genesis subsidy as its own unclaimed reward.
        m_block_unspendable_amount += subsidy;
        m_unspendables_genesis_block += subsidy;
    } else {
        CBlockUndo block_undo;
        // This read and the parent's record come before Apply, so that a block refused by either
        // leaves the running state as it was.
        if (!ReadMatchingUndo(block, pindex, block_undo)) return false;
        DBVal parent;
        if (!ReadParentRecord(*m_db, pindex, "WriteBlock", parent)) return false;
        CoinStatsState::Apply(*this, block, block_undo, pindex->nHeight, +1);
    }

    std::pair<uint256, DBVal> value{pindex->GetBlockHash(), CoinStatsState::CountersOf(*this)};
    // The write below replaces any record at this height but does not store m_muhash, which waits
    // for CommitInternal. Records may therefore run ahead of the stored set state.
    m_muhash.Finalize(value.second.muhash);
    return m_db->Write(DBHeightKey(pindex->nHeight), value);
}

bool CoinStatsIndex::ReverseBlock(const CBlock& block, const CBlockIndex* pindex)
{
    assert(pindex->nHeight > 0);
    CBlockUndo block_undo;
    if (!ReadMatchingUndo(block, pindex, block_undo)) return false;
    DBVal parent;
    if (!ReadParentRecord(*m_db, pindex, "ReverseBlock", parent)) return false;
    CoinStatsState::Apply(*this, block, block_undo, pindex->nHeight, -1);

    // A mismatch means damaged records or block files: refused, never trusted.
    if (const char* field = CoinStatsState::FirstDifference(*this, parent)) {
        return error("%s: %s after reversing block %s differs from its parent's record", __func__, field,
                     pindex->GetBlockHash().ToString());
    }
    return true;
}

bool CoinStatsIndex::CommitInternal(CDBBatch& batch)
{
    // In the locator's batch: the stored set and the locator always name one block.
    batch.Write(DB_MUHASH, m_muhash);
    return BaseIndex::CommitInternal(batch);
}

bool CoinStatsIndex::KeepBranchRecords(const CBlockIndex* current_tip, const CBlockIndex* new_tip)
{
    CDBBatch batch(*m_db);
    std::unique_ptr<CDBIterator> db_it(m_db->NewIterator());
    // Both ends are included, so going from height 12 back to 10 copies 10, 11 and 12. A failure
    // returns before the batch is written and leaves the database unchanged.
    if (!index_records::CopyHeightIndexToHashIndex<DBVal>(*db_it, batch, GetName(), HEIGHT_KEY_LABEL,
                                                          new_tip->nHeight, current_tip->nHeight)) {
        return false;
    }
    return m_db->WriteBatch(batch);
}

bool CoinStatsIndex::Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip)
{
    assert(current_tip->GetAncestor(new_tip->nHeight) == new_tip);
    // The copies must exist before new blocks are written, because WriteBlock reuses the height
    // keys of the abandoned branch.
    if (!KeepBranchRecords(current_tip, new_tip)) return false;
    {
        LOCK(cs_main);
        // Newest first, since each step is checked against the parent's record. new_tip itself
        // stays applied: from height 12 to 10, blocks 12 and 11 are reversed.
        for (const CBlockIndex* iter = current_tip; iter != new_tip; iter = iter->pprev) {
            CBlock block;
            if (!node::ReadBlockFromDisk(block, iter, Params().GetConsensus())) {
                return error("%s: Failed to read block %s from disk", "Rewind", iter->GetBlockHash().ToString());
            }
            if (!ReverseBlock(block, iter)) return false;
        }
    }
    return BaseIndex::Rewind(current_tip, new_tip);
}

bool CoinStatsIndex::ReverseToBestBlock(const CBlockIndex* locator_tip, const CBlockIndex* best)
{
    // Refuses an unknown locator block and a best block that is not on the locator block's branch
    // at or below it. Nothing has been changed at this point.
    if (locator_tip == nullptr || locator_tip->GetAncestor(best->nHeight) != best) return false;
    DBVal record;
    if (!LookUpOne(*m_db, locator_tip, record)) return false;
    // The counters of the block the stored set belongs to.
    CoinStatsState::SetCounters(*this, record);
    if (!KeepBranchRecords(locator_tip, best)) return false;
    LOCK(cs_main);
    for (const CBlockIndex* iter = locator_tip; iter != best; iter = iter->pprev) {
        CBlock block;
        // A failure from here on leaves a partly reversed state, which the caller must discard;
        // Init does so by wiping and resetting.
        if (!node::ReadBlockFromDisk(block, iter, Params().GetConsensus())) return false;
        if (!ReverseBlock(block, iter)) return false;
    }
    return true;
}

void CoinStatsIndex::Wipe()
{
    CDBBatch batch(*m_db);
    std::unique_ptr<CDBIterator> it(m_db->NewIterator());
    index_records::DBHeightKey height_key = DBHeightKey(0);
    for (it->Seek(height_key); it->Valid() && it->GetKey(height_key); it->Next()) batch.Erase(height_key);
    std::pair<uint8_t, uint256> hash_key = DBHashKey(uint256());
    // Unlike DBHeightKey, this key type accepts any prefix when decoding, so the prefix is
    // compared explicitly to keep the scan inside the hash records.
    for (it->Seek(hash_key); it->Valid() && it->GetKey(hash_key) && hash_key.first == index_records::DB_BLOCK_HASH;
         it->Next()) {
        batch.Erase(hash_key);
    }
    batch.Erase(DB_MUHASH);
    // The locator's key. With it gone, the framework's next Init finds no block to resume from.
    batch.Erase(uint8_t{'B'});
    m_db->WriteBatch(batch, /*fSync=*/true);
}

bool CoinStatsIndex::Init()
{
    if (!m_db->Read(DB_MUHASH, m_muhash)) {
        // Read fails alike for a missing and an undecodable entry. Missing means starting with an
        // empty set; present but unreadable is an error, because an empty set would not match the
        // records.
        if (m_db->Exists(DB_MUHASH)) {
            return error("%s: Cannot read current %s state; index may be corrupted", "Init", GetName());
        }
        m_muhash = MuHash3072();
    }
    CBlockLocator locator;
    // Read before BaseIndex::Init because the framework may adopt a block other than the locator's
    // first, while the stored set still belongs to that first one.
    GetDB().ReadBestBlock(locator);

    if (!BaseIndex::Init()) return false;
    const CBlockIndex* best = BestBlockIndex();
    if (best == nullptr) {
        // Nothing adopted: the index starts again from the genesis block.
        ResetState();
        return true;
    }

    if (locator.vHave.front() != best->GetBlockHash()) {
        // The stored set belongs to the locator's first block: take the blocks above
        // the adopted one back, or start over when they cannot be read.
        const CBlockIndex* locator_tip;
        {
            LOCK(cs_main);
            locator_tip = m_chainstate->m_blockman.LookupBlockIndex(locator.vHave.front());
        }
        if (ReverseToBestBlock(locator_tip, best)) {
            CDBBatch batch(*m_db);
            // Saves the reversed set and its locator at once, so the next start need not repeat
            // the reversal.
            if (!CommitInternal(batch) || !m_db->WriteBatch(batch)) return false;
            return true;
        }
        LogPrintf("%s: cannot take the index back from block %s to block %s; rebuilding it from the genesis block\n",
                  GetName(), locator.vHave.front().ToString(), best->GetBlockHash().ToString());
        // The order matters: records and locator go first, then the members are cleared, and the
        // second BaseIndex::Init sees a database without a locator.
        Wipe();
        ResetState();
        return BaseIndex::Init();
    }

    DBVal record;
    // The stored set already belongs to best, so only the counters have to be loaded.
    if (!LookUpOne(*m_db, best, record)) return false;
    CoinStatsState::SetCounters(*this, record);
    return true;
}

bool CoinStatsIndex::LookUpStats(const CBlockIndex* block_index, CCoinsStats& stats) const
{
    DBVal entry;
    // Returns before any field of stats is written, so a failed lookup keeps the caller's values.
    if (!LookUpOne(*m_db, block_index, entry)) return false;
    stats.set_hash = entry.muhash;
    stats.txout_count = entry.transaction_output_count;
    stats.total_bogo_size = entry.bogo_size;
    stats.total_value = entry.total_amount;
    stats.subsidy_total = entry.total_subsidy;
    stats.unspendable_total = entry.block_unspendable_amount;
    stats.prevout_spent_total = entry.block_prevout_spent_amount;
    stats.new_outputs_ex_coinbase_total = entry.block_new_outputs_ex_coinbase_amount;
    stats.coinbase_total = entry.block_coinbase_amount;
    stats.unspendable_genesis_total = entry.unspendables_genesis_block;
    stats.unspendable_zlp30_total = entry.unspendables_zlp30;
    stats.unspendable_scripts_total = entry.unspendables_scripts;
    stats.unspendable_unclaimed_total = entry.unspendables_unclaimed_rewards;
    return true;
}
