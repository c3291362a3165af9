/*
 * Maps transaction ids to positions in the block files and answers lookups by reading the
 * transaction from there. WriteBlock computes the positions from serialized sizes and FindTx seeks
 * by them, so both must measure from the end of the block header. Before the framework chooses
 * where to resume, Init moves records still held in the block tree database into the index's own
 * database, along with their locator.
 */
#include <index/txindex.h>

#include <chain.h>
#include <clientversion.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/cs_main.h>
#include <node/storage_hooks.h>
#include <primitives/block.h>
#include <serialize.h>
#include <shutdown.h>
#include <streams.h>
#include <txdb.h>
#include <util/args.h>
#include <util/translation.h>
#include <validation.h>
#include <version.h>

#include <cstdio>
#include <exception>

namespace {
constexpr uint8_t DB_BEST_BLOCK{'B'};
constexpr uint8_t DB_TXINDEX{'t'};
// Marks a migration under way in the old database: written before any record moves, erased with
// the last of them.
constexpr uint8_t DB_TXINDEX_BLOCK{'T'};
constexpr size_t MIGRATION_BATCH_BYTES{16 << 20};
} // namespace

std::unique_ptr<TxIndex> g_txindex;

TxIndex::DB::DB(size_t n_cache_size, bool f_memory, bool f_wipe)
    : BaseIndex::DB(gArgs.GetDataDir() / "indexes" / "txindex", n_cache_size, f_memory, f_wipe)
{
}

bool TxIndex::DB::ReadTxPos(const uint256& txid, CDiskTxPos& pos) const
{
    return Read(std::make_pair(DB_TXINDEX, txid), pos);
}

bool TxIndex::DB::WriteTxs(const std::vector<std::pair<uint256, CDiskTxPos>>& v_pos)
{
    CDBBatch batch(*this);
    for (const auto& [txid, pos] : v_pos) batch.Write(std::make_pair(DB_TXINDEX, txid), pos);
    return WriteBatch(batch);
}

namespace {

using TxKey = std::pair<uint8_t, uint256>;

/** Writes the new batch synced, then the old one, then compacts the old range: an
 *  interruption between the writes leaves records in both databases, never in
 *  neither. */
void FlushMigrationBatches(CDBWrapper& newdb, CDBWrapper& olddb, CDBBatch& batch_newdb, CDBBatch& batch_olddb,
                           const TxKey& begin_key, const TxKey& end_key)
{
    newdb.WriteBatch(batch_newdb, /*fSync=*/true);
    olddb.WriteBatch(batch_olddb);
    olddb.CompactRange(begin_key, end_key);
    batch_newdb.Clear();
    batch_olddb.Clear();
}

} // namespace

bool TxIndex::DB::MigrateData(CBlockTreeDB& block_tree_db, const CBlockLocator& best_locator)
{
    // The flag is cleared before any record moves, so a half-moved database never
    // claims a complete index.
    bool f_legacy_flag = false;
    block_tree_db.ReadFlag("txindex", f_legacy_flag);
    if (f_legacy_flag) {
        // The marker has to be written before the flag is cleared. A stop between the two leaves
        // both, and the next start simply writes the marker again; in the opposite order, a stop
        // would lose the fact that records are waiting to be moved.
        if (!block_tree_db.Write(DB_TXINDEX_BLOCK, best_locator)) {
            return error("%s: cannot write block indicator", __func__);
        }
        if (!block_tree_db.WriteFlag("txindex", false)) {
            return error("%s: cannot write block index db flag", __func__);
        }
    }

    CBlockLocator locator;
    // No marker means nothing to move. A marker left by an interrupted run gets past this point
    // even though the flag is already cleared.
    if (!block_tree_db.Read(DB_TXINDEX_BLOCK, locator)) return true;

    const std::string title = _("Upgrading txindex database").translated;
    int64_t count = 0;
    LogPrintf("Upgrading txindex database... [0%%]\n");
    node::GetStorageHooks().ShowProgress(title, 0, true);
    int report_done = 0;
    const size_t batch_size = MIGRATION_BATCH_BYTES;

    CDBBatch batch_newdb(*this);
    CDBBatch batch_olddb(block_tree_db);

    const TxKey begin_key{DB_TXINDEX, uint256()};
    TxKey prev_key = begin_key;
    TxKey key = begin_key;

    bool interrupted = false;
    std::unique_ptr<CDBIterator> cursor(block_tree_db.NewIterator());
    // Records moved by an earlier run are gone from the old database, so the same starting key
    // resumes at the first one left. Erasing during the scan does not disturb the cursor, which
    // reads a snapshot.
    for (cursor->Seek(begin_key); cursor->Valid(); cursor->Next()) {
        if (ShutdownRequested()) {
            interrupted = true;
            break;
        }
        if (!cursor->GetKey(key)) return error("%s: cannot get key from valid cursor", __func__);
        if (key.first != DB_TXINDEX) break;

        // The txid's leading bytes estimate how far through the key space we are.
        if (++count % 256 == 0) {
            // Keys are sorted by these bytes and txids spread evenly over them. Leading bytes 0x40
            // 0x00 give 16384, and 16384 * 100 / 65536 is 25 percent.
            const uint32_t high_nibble = (static_cast<uint32_t>(*(key.second.begin() + 0)) << 8) + *(key.second.begin() + 1);
            const int percentage_done = static_cast<int>(high_nibble * 100.0 / 65536.0 + 0.5);
            node::GetStorageHooks().ShowProgress(title, percentage_done, true);
            if (report_done < percentage_done / 10) {
                LogPrintf("Upgrading txindex database... [%d%%]\n", percentage_done);
                report_done = percentage_done / 10;
            }
        }

        CDiskTxPos value;
        if (!cursor->GetValue(value)) return error("%s: cannot parse txindex record", __func__);
        batch_newdb.Write(key, value);
        batch_olddb.Erase(key);

        // Either batch reaching the limit flushes both, so each flush erases exactly the records
        // it has copied.
        if (batch_newdb.SizeEstimate() > batch_size || batch_olddb.SizeEstimate() > batch_size) {
            FlushMigrationBatches(*this, block_tree_db, batch_newdb, batch_olddb, prev_key, key);
            prev_key = key;
        }
    }

    if (!interrupted) {
        // Only a complete scan removes the marker and gives the new database its locator. After an
        // interruption the records moved so far are still flushed below, and the marker makes the
        // next start continue.
        batch_olddb.Erase(DB_TXINDEX_BLOCK);
        batch_newdb.Write(DB_BEST_BLOCK, locator);
    }
    FlushMigrationBatches(*this, block_tree_db, batch_newdb, batch_olddb, begin_key, key);

    if (interrupted) {
        LogPrintf("[CANCELLED].\n");
        return false;
    }
    node::GetStorageHooks().ShowProgress("", 100, false);
    LogPrintf("[DONE].\n");
    return true;
}

TxIndex::TxIndex(size_t n_cache_size, bool f_memory, bool f_wipe)
    : m_db(std::make_unique<TxIndex::DB>(n_cache_size, f_memory, f_wipe))
{
}

TxIndex::~TxIndex()
{
    // The sync thread uses the database: stop it before the database closes.
    Interrupt();
    Stop();
}

bool TxIndex::Init()
{
    LOCK(cs_main);
    // The migration writes the locator that the framework's Init reads next.
    if (!m_db->MigrateData(*pblocktree, m_chainstate->m_chain.GetLocator())) return false;
    return BaseIndex::Init();
}

bool TxIndex::WriteBlock(const CBlock& block, const CBlockIndex* pindex)
{
    // The genesis block's transactions are never indexed.
    if (pindex->nHeight == 0) return true;

    // The first transaction follows the transaction count, whose length varies. With 300
    // transactions the count takes 3 bytes, so the first starts at 3; if it is 250 bytes long, the
    // second starts at 253.
    CDiskTxPos pos(FlatFilePos(pindex->nFile, pindex->nDataPos), CompactSizeLength(block.vTransactions.size()));
    std::vector<std::pair<uint256, CDiskTxPos>> vPos;
    vPos.reserve(block.vTransactions.size());
    for (const CTransactionRef& tx : block.vTransactions) {
        vPos.emplace_back(tx->GetHash(), pos);
        // The size must be that of the on-disk form, or the offsets of all later transactions in
        // the block would be off.
        pos.nTxStart += static_cast<uint32_t>(SerializedSize(*tx, CLIENT_VERSION));
    }
    return m_db->WriteTxs(vPos);
}

BaseIndex::DB& TxIndex::GetDB() const
{
    return *m_db;
}

bool TxIndex::FindTx(const uint256& tx_hash, uint256& block_hash, CTransactionRef& tx) const
{
    CDiskTxPos postx;
    if (!m_db->ReadTxPos(tx_hash, postx)) return false;

    CAutoFile file(node::OpenBlockFile(postx, true), SER_STORAGE, CLIENT_VERSION);
    if (file.IsNull()) return error("%s: OpenBlockFile failed", __func__);
    CBlockHeader header;
    try {
        // Reading the header supplies the block hash and also leaves the file at the point from
        // which nTxStart counts, hence SEEK_CUR.
        file >> header;
        if (std::fseek(file.Handle(), postx.nTxStart, SEEK_CUR) != 0) return error("%s: fseek(...) failed", __func__);
        file >> tx;
    } catch (const std::exception& e) {
        return error("%s: Deserialize or I/O error - %s", __func__, e.what());
    }
    // A wrong offset can still decode as some transaction, so the id is checked. On a mismatch tx
    // has already been overwritten, while block_hash is set only on success.
    if (tx->GetHash() != tx_hash) return error("%s: txid mismatch", __func__);
    block_hash = header.GetHash();
    return true;
}
