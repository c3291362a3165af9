/*
 * Keeps the block tree and the unspent outputs in two key-value databases, where a one-byte key
 * prefix tells the kinds of record apart. Block-tree state is saved as one synced batch and later
 * walked in key order to rebuild linked nodes in memory. A coins flush first marks the database as
 * in transition, then spreads the changed coins over as many batches as needed and names the new
 * best block in the last one. The best block and the head blocks together therefore tell whether a
 * flush finished. An upgrade turns per-transaction records into the per-output ones that lookups
 * and cursors read.
 */
#include <txdb.h>

#include <chain.h>
#include <compressor.h>
#include <logging.h>
#include <node/blockfileinfo.h>
#include <node/storage_hooks.h>
#include <random.h>
#include <shutdown.h>
#include <uint256.h>
#include <util/args.h>
#include <util/translation.h>

#include <cstdlib>
#include <memory>

// These bytes are part of the stored keys, so changing one makes existing records unreachable. The
// first six belong to the block-tree database, the last four to the coins database.
static constexpr uint8_t DB_BLOCK_FILES{'f'};
static constexpr uint8_t DB_BLOCK_INDEX{'b'};
static constexpr uint8_t DB_FLAG{'F'};
static constexpr uint8_t DB_REINDEX_FLAG{'R'};
static constexpr uint8_t DB_LAST_BLOCK{'l'};
static constexpr uint8_t DB_ACTIVATION_HEIGHTS{'A'};
static constexpr uint8_t DB_COIN{'C'};
static constexpr uint8_t DB_BEST_BLOCK{'B'};
static constexpr uint8_t DB_HEAD_BLOCKS{'H'};
static constexpr uint8_t DB_LEGACY_COINS{'c'};

namespace {

/** The key of a coin record: the prefix, the txid and VARINT(output index). */
struct CoinEntry {
    COutPoint* outpoint;
    uint8_t key;
    // The entry points at the caller's outpoint, which must outlive it. The const_cast exists
    // because one type serves both directions: reading a key writes through the pointer, so an
    // entry made from a const outpoint may be used for writing keys, not for reading them.
    explicit CoinEntry(const COutPoint* ptr) : outpoint(const_cast<COutPoint*>(ptr)), key(DB_COIN) {}

    SERIALIZE_METHODS(CoinEntry, obj) { READWRITE(obj.key, obj.outpoint->hash, VARINT(obj.outpoint->n)); }
};

} // namespace


std::unique_ptr<CBlockTreeDB> pblocktree;

CBlockTreeDB::CBlockTreeDB(size_t nCacheSize, bool fMemory, bool fWipe)
    : CDBWrapper(gArgs.GetDataDir(true) / "blocks" / "index", nCacheSize, fMemory, fWipe)
{
}

bool CBlockTreeDB::ReadBlockFileInfo(int nFile, CBlockFileInfo& info)
{
    return Read(std::make_pair(DB_BLOCK_FILES, nFile), info);
}

bool CBlockTreeDB::WriteReindexing(bool fReindexing)
{
    // The presence of the record is the flag. ReadReindexing does not look at the value, so
    // clearing has to erase the record rather than store a zero.
    if (fReindexing) return Write(DB_REINDEX_FLAG, uint8_t{'1'});
    return Erase(DB_REINDEX_FLAG);
}

void CBlockTreeDB::ReadReindexing(bool& fReindexing)
{
    fReindexing = Exists(DB_REINDEX_FLAG);
}

bool CBlockTreeDB::ReadLastBlockFile(int& nFile)
{
    return Read(DB_LAST_BLOCK, nFile);
}

bool CBlockTreeDB::WriteBatchSync(const std::vector<std::pair<int, const CBlockFileInfo*>>& fileInfo, int nLastFile,
                                  const std::vector<const CBlockIndex*>& blockinfo)
{
    CDBBatch batch(*this);
    for (const auto& [file, info] : fileInfo) batch.Write(std::make_pair(DB_BLOCK_FILES, file), *info);
    batch.Write(DB_LAST_BLOCK, nLastFile);
    for (const CBlockIndex* pindex : blockinfo) {
        batch.Write(std::make_pair(DB_BLOCK_INDEX, pindex->GetBlockHash()), CDiskBlockIndex(pindex));
    }
    // The batch is applied as a whole or not at all, so a crash cannot leave block records stored
    // without the file statistics and last file number of the same flush. The true asks for a sync
    // to disk before returning.
    return WriteBatch(batch, true);
}

bool CBlockTreeDB::WriteActivationHeights(const std::string& heights)
{
    return Write(DB_ACTIVATION_HEIGHTS, heights);
}

bool CBlockTreeDB::ReadActivationHeights(std::string& heights)
{
    return Read(DB_ACTIVATION_HEIGHTS, heights);
}

bool CBlockTreeDB::WriteFlag(const std::string& name, bool fValue)
{
    return Write(std::make_pair(DB_FLAG, name), fValue ? uint8_t{'1'} : uint8_t{'0'});
}

bool CBlockTreeDB::ReadFlag(const std::string& name, bool& fValue)
{
    uint8_t ch;
    if (!Read(std::make_pair(DB_FLAG, name), ch)) return false;
    // Any stored byte other than '1' reads as false.
    fValue = ch == uint8_t{'1'};
    return true;
}

bool CBlockTreeDB::LoadBlockIndexGuts(const Consensus::Params& consensusParams,
                                      std::function<CBlockIndex*(const uint256&)> insertBlockIndex, int& scale)
{
    node::StorageHooks& hooks = node::GetStorageHooks();
    std::unique_ptr<CDBIterator> pcursor(NewIterator());
    // The zero hash is the smallest key under this prefix, so the seek lands on the first block
    // record.
    pcursor->Seek(std::make_pair(DB_BLOCK_INDEX, uint256()));

    // Records come in hash order, so the share of the largest height seen so far is
    // only a rough measure of progress.
    int last_percent = -1;
    for (int n = 0; pcursor->Valid(); pcursor->Next(), ++n) {
        // scale is a divisor, hence its lower bound of 1. A message needs a value that lands on a
        // multiple of ten: with scale 200, n = 20 gives 10 and is shown, while n = 22 gives 11 and
        // is not.
        const int percent = 100 * n / scale;
        if (percent > last_percent && percent % 10 == 0) {
            hooks.InitMessage(strprintf(_("Loading blocks... %d%%").translated, percent));
            last_percent = percent;
        }
        if (ShutdownRequested()) return false;

        std::pair<uint8_t, uint256> key;
        if (!pcursor->GetKey(key) || key.first != DB_BLOCK_INDEX) break;
        CDiskBlockIndex diskindex;
        if (!pcursor->GetValue(diskindex)) return error("%s: failed to read value", __func__);

        // The node is looked up by the hash computed from the stored record, not by the hash in
        // the key.
        CBlockIndex* pindexNew = insertBlockIndex(diskindex.ComputeBlockHash());
        // In hash order a parent may come after its child. The callback then supplies a node for
        // the parent's hash, whose fields are filled in when its own record is reached.
        pindexNew->pprev = insertBlockIndex(diskindex.hashPrev);
        pindexNew->nHeight = diskindex.nHeight;
        pindexNew->nFile = diskindex.nFile;
        pindexNew->nDataPos = diskindex.nDataPos;
        pindexNew->nUndoPos = diskindex.nUndoPos;
        pindexNew->nVersion = diskindex.nVersion;
        pindexNew->hashMerkleRoot = diskindex.hashMerkleRoot;
        pindexNew->nTime = diskindex.nTime;
        pindexNew->nBits = diskindex.nBits;
        pindexNew->nNonce = diskindex.nNonce;
        pindexNew->nStatus = diskindex.nStatus;
        pindexNew->nTx = diskindex.nTx;
        if (pindexNew->nHeight > scale) scale = pindexNew->nHeight;
    }
    return true;
}

// Members are initialized in the order of their declaration, so m_db opens ldb_path before
// m_ldb_path moves it away. Declaring the path ahead of m_db would hand the database a moved-from
// path.
CCoinsViewDB::CCoinsViewDB(fs::path ldb_path, size_t nCacheSize, bool fMemory, bool fWipe)
    : m_db(std::make_unique<CDBWrapper>(ldb_path, nCacheSize, fMemory, fWipe, /*obfuscate=*/true)),
      m_ldb_path(std::move(ldb_path)), m_is_memory(fMemory)
{
}

// LevelDB requires iterators to be deleted before their database is closed, so no cursor may be
// alive during this call.
void CCoinsViewDB::ResizeCache(size_t new_cache_size)
{
    // A memory-only database would lose its contents.
    if (m_is_memory) return;
    // The old wrapper holds the database's lock: close it before opening anew.
    m_db.reset();
    m_db = std::make_unique<CDBWrapper>(m_ldb_path, new_cache_size, m_is_memory, /*fWipe=*/false, /*obfuscate=*/true);
}

bool CCoinsViewDB::GetCoin(const COutPoint& outpoint, Coin& coin) const
{
    // A record that does not decode is damage, not absence: reported as absent it would
    // make a valid block that spends it look invalid.
    return m_db->ReadStrict(CoinEntry(&outpoint), coin);
}

bool CCoinsViewDB::HaveCoin(const COutPoint& outpoint) const
{
    // Looks for the key without decoding the value, so a record on which GetCoin throws still
    // counts as present.
    return m_db->Exists(CoinEntry(&outpoint));
}

uint256 CCoinsViewDB::GetBestBlock() const
{
    uint256 hashBestChain;
    if (!m_db->Read(DB_BEST_BLOCK, hashBestChain)) return uint256();
    return hashBestChain;
}

std::vector<uint256> CCoinsViewDB::GetHeadBlocks() const
{
    std::vector<uint256> vhashHeadBlocks;
    if (!m_db->Read(DB_HEAD_BLOCKS, vhashHeadBlocks)) return std::vector<uint256>();
    return vhashHeadBlocks;
}

// Every batch is atomic, and the first one carries the transition marker along with its coins. If
// all changes fit in one batch, setting and removing the marker cancel out, and the reader just
// sees the new best block.
bool CCoinsViewDB::BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock)
{
    CDBBatch batch(*m_db);
    size_t count = 0;
    size_t changed = 0;
    const size_t batch_size = static_cast<size_t>(gArgs.GetArg("-dbbatchsize", nDefaultDbBatchSize));
    const int crash_simulate = static_cast<int>(gArgs.GetArg("-dbcrashratio", 0));
    assert(!hashBlock.IsNull());

    uint256 old_tip = GetBestBlock();
    if (old_tip.IsNull()) {
        // A flush was interrupted: keep the origin it recorded.
        const std::vector<uint256> old_heads = GetHeadBlocks();
        if (old_heads.size() == 2) {
            // Part of the coins already moved toward the recorded target, so the flush that
            // follows must have the same target. Keeping old_heads[1] preserves the origin;
            // without it the null hash would be recorded instead.
            assert(old_heads[0] == hashBlock);
            old_tip = old_heads[1];
        }
    }

    // Until the final batch, the records are a mix of two states: say so first.
    batch.Erase(DB_BEST_BLOCK);
    batch.Write(DB_HEAD_BLOCKS, std::vector<uint256>{hashBlock, old_tip});

    for (auto it = mapCoins.begin(); it != mapCoins.end();) {
        // Entries without DIRTY leave the map unwritten; they add to count but not to changed.
        if (it->second.flags & CCoinsCacheEntry::DIRTY) {
            const CoinEntry entry(&it->first);
            // A spent coin is stored as the absence of its record. Erasing a key that was not
            // there does no harm in LevelDB.
            if (it->second.coin.IsSpent()) {
                batch.Erase(entry);
            } else {
                batch.Write(entry, it->second.coin);
            }
            changed++;
        }
        count++;
        // The batch holds serialized copies, so the map entry can go at once and the map shrinks
        // while the batch grows. The entry key above points into this map node and must not be
        // used after this.
        it = mapCoins.erase(it);
        // Tested after an entry is added, so a batch can pass the limit by about one entry. The
        // default is 16 << 20 = 16777216 bytes.
        if (batch.SizeEstimate() > batch_size) {
            LogPrint(BCLog::COINDB, "Writing partial batch of %.2f MiB\n", batch.SizeEstimate() * (1.0 / 1048576.0));
            m_db->WriteBatch(batch);
            batch.Clear();
            if (crash_simulate) {
                static FastRandomContext rng;
                // randrange(n) yields 0 to n - 1, so n = 1 ends the process after the first
                // partial batch.
                if (rng.randrange(crash_simulate) == 0) {
                    LogPrintf("Simulating a crash. Goodbye.\n");
                    // _Exit skips destructors and exit handlers, so nothing gets the chance to
                    // finish the flush.
                    _Exit(0);
                }
            }
        }
    }

    // Travels in the same batch as the last coins, so the new best block cannot appear before
    // every change is in.
    batch.Erase(DB_HEAD_BLOCKS);
    batch.Write(DB_BEST_BLOCK, hashBlock);

    LogPrint(BCLog::COINDB, "Writing final batch of %.2f MiB\n", batch.SizeEstimate() * (1.0 / 1048576.0));
    const bool ret = m_db->WriteBatch(batch);
    LogPrint(BCLog::COINDB, "Committed %u changed transaction outputs (out of %u) to coin database...\n", (unsigned int)changed, (unsigned int)count);
    return ret;
}

size_t CCoinsViewDB::EstimateSize() const
{
    // DB_COIN + 1 is an int; the cast turns it back into a one-byte key, 'D', which sorts just
    // after every key that starts with 'C'.
    return m_db->EstimateSize(DB_COIN, uint8_t(DB_COIN + 1));
}

namespace {

/** A cursor over the coin records, caching the current key. */
class CCoinsViewDBCursor final : public CCoinsViewCursor
{
public:
    // Takes ownership of pcursorIn and stands on the first coin at once, so Valid and GetKey can
    // be used before any Next.
    CCoinsViewDBCursor(CDBIterator* pcursorIn, const uint256& hashBlockIn) : CCoinsViewCursor(hashBlockIn), pcursor(pcursorIn)
    {
        pcursor->Seek(DB_COIN);
        CacheKey();
    }

    bool GetKey(COutPoint& key) const override
    {
        if (keyTmp.first != DB_COIN) return false;
        key = keyTmp.second;
        return true;
    }
    bool GetValue(Coin& coin) const override { return pcursor->GetValue(coin); }
    unsigned int GetValueSize() const override { return pcursor->GetValueSize(); }
    bool Valid() const override { return keyTmp.first == DB_COIN; }
    void Next() override
    {
        pcursor->Next();
        CacheKey();
    }

private:
    /** The key of the record under the iterator; prefix 0 once past the coins. */
    void CacheKey()
    {
        // Decoding writes the txid and index straight into keyTmp.second through the entry's
        // pointer. A key of another kind that happens to decode brings its own prefix, which Valid
        // rejects just as it does 0.
        CoinEntry entry(&keyTmp.second);
        if (!pcursor->Valid() || !pcursor->GetKey(entry)) {
            keyTmp.first = 0;
        } else {
            keyTmp.first = entry.key;
        }
    }

    std::unique_ptr<CDBIterator> pcursor;
    std::pair<uint8_t, COutPoint> keyTmp;
};

/** The per-transaction record of old databases: the coinbase flag, the outputs (null
 *  where spent) and the height. Read only. */
struct LegacyCoins {
    bool fCoinBase{false};
    std::vector<CTxOut> vout;
    int nHeight{0};

    template <typename Stream>
    void Unserialize(Stream& s)
    {
        uint32_t version_dummy = 0, code = 0;
        // The version has no further use, but must be read to reach the code behind it.
        s >> VARINT(version_dummy) >> VARINT(code);
        fCoinBase = code & 1;
        // Bits 1 and 2: outputs 0 and 1 unspent. Then bitmask bytes for the outputs
        // from 2 on, as many non-zero ones as code / 8 says, plus one when neither of
        // the first two outputs is unspent.
        std::vector<bool> avail{(code & 2) != 0, (code & 4) != 0};
        // With code 9 the coinbase bit is set and outputs 0 and 1 are spent, so 9 / 8 = 1 plus 1
        // gives two non-zero mask bytes. A first mask byte of 0x04 has bit 2 set and marks output
        // 2 + 2 = 4 as unspent.
        uint32_t mask_code = code / 8 + ((code & 6) != 0 ? 0 : 1);
        while (mask_code > 0) {
            uint8_t byte = 0;
            s >> byte;
            for (unsigned int p = 0; p < 8; ++p) avail.push_back((byte >> p) & 1);
            // A zero byte still adds eight spent outputs but is not counted, so the loop ends on a
            // non-zero byte.
            if (byte != 0) --mask_code;
        }
        // Spent outputs have no data in the record and keep the null CTxOut, which Upgrade uses to
        // skip them.
        vout.assign(avail.size(), CTxOut());
        for (size_t i = 0; i < avail.size(); ++i) {
            if (avail[i]) s >> Using<TxOutCompression>(vout[i]);
        }
        s >> VARINT_MODE(nHeight, VarIntMode::SIGNED_NONNEG);
    }
};

} // namespace

std::unique_ptr<CCoinsViewCursor> CCoinsViewDB::Cursor() const
{
    return std::make_unique<CCoinsViewDBCursor>(m_db->NewIterator(), GetBestBlock());
}

bool CCoinsViewDB::Upgrade()
{
    // A LevelDB iterator reads the state at its creation, so the writes and erasures below do not
    // disturb the walk.
    std::unique_ptr<CDBIterator> pcursor(m_db->NewIterator());
    const std::pair<uint8_t, uint256> first_key{DB_LEGACY_COINS, uint256()};
    pcursor->Seek(first_key);
    if (!pcursor->Valid()) return true;

    node::StorageHooks& hooks = node::GetStorageHooks();
    LogPrintf("Upgrading utxo-set database...\n");
    LogPrintf("[0%%]..."); // continued on the same line
    const std::string title = _("Upgrading UTXO database").translated;
    hooks.ShowProgress(title, 0, true);
    static constexpr size_t batch_size = 1 << 24;
    CDBBatch batch(*m_db);
    int reportDone = 0;
    int64_t count = 0;
    std::pair<uint8_t, uint256> key;
    std::pair<uint8_t, uint256> prev_key = first_key;
    while (pcursor->Valid() && !ShutdownRequested()) {
        if (!pcursor->GetKey(key) || key.first != DB_LEGACY_COINS) break;
        if (count % 256 == 0) {
            // Records come in txid order: the first two bytes tell how far along we are.
            const uint32_t high = 0x100 * *key.second.begin() + *(key.second.begin() + 1);
            // First bytes 0x40 and 0x00 give high = 16384, and 16384 * 100 / 65536 + 0.5 is cut to
            // 25. The log then prints "[25%]" if reportDone is still below 25 / 10 = 2.
            const int percentageDone = static_cast<int>(high * 100.0 / 65536.0 + 0.5);
            hooks.ShowProgress(title, percentageDone, true);
            if (reportDone < percentageDone / 10) {
                LogPrintf("[%d%%]...", percentageDone); // continued
                reportDone = percentageDone / 10;
            }
        }
        LegacyCoins old_coins;
        // Leaves the current batch unwritten; its transactions keep their old records, while
        // batches written earlier stay converted.
        if (!pcursor->GetValue(old_coins)) return error("%s: cannot parse CCoins record", __func__);
        COutPoint outpoint(key.second, 0);
        for (size_t i = 0; i < old_coins.vout.size(); ++i) {
            // Unspendable outputs can never be an input, so they get no coin record.
            if (!old_coins.vout[i].IsNull() && !old_coins.vout[i].scriptPubKey.IsUnspendable()) {
                const Coin newcoin(std::move(old_coins.vout[i]), old_coins.nHeight, old_coins.fCoinBase);
                outpoint.n = static_cast<uint32_t>(i);
                batch.Write(CoinEntry(&outpoint), newcoin);
            }
        }
        // Must be in the same batch as the coins written above: a crash between two separate
        // writes could lose the outputs or leave both forms.
        batch.Erase(key);
        if (batch.SizeEstimate() > batch_size) {
            m_db->WriteBatch(batch);
            batch.Clear();
            // Erased records keep their disk space until compaction, so each finished stretch of
            // old keys is compacted as the upgrade goes.
            m_db->CompactRange(prev_key, key);
            prev_key = key;
        }
        pcursor->Next();
        ++count;
    }
    // Also reached after a shutdown request, so the records converted since the last full batch
    // are kept and the next run starts after them.
    m_db->WriteBatch(batch);
    m_db->CompactRange(first_key, key);
    hooks.ShowProgress("", 100, false);
    LogPrintf("[%s].\n", ShutdownRequested() ? "CANCELLED" : "DONE");
    return !ShutdownRequested();
}
