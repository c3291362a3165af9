#include <coins.h>

#include <consensus/consensus.h>
#include <logging.h>

#include <stdexcept>

bool CCoinsView::GetCoin(const COutPoint&, Coin&) const { return false; }
uint256 CCoinsView::GetBestBlock() const { return uint256(); }
std::vector<uint256> CCoinsView::GetHeadBlocks() const { return {}; }
bool CCoinsView::BatchWrite(CCoinsMap&, const uint256&) { return false; }
std::unique_ptr<CCoinsViewCursor> CCoinsView::Cursor() const { return nullptr; }

bool CCoinsView::HaveCoin(const COutPoint& outpoint) const
{
    Coin coin;
    return GetCoin(outpoint, coin);
}

CCoinsViewBacked::CCoinsViewBacked(CCoinsView* viewIn) : base(viewIn) {}
bool CCoinsViewBacked::GetCoin(const COutPoint& outpoint, Coin& coin) const { return base->GetCoin(outpoint, coin); }
bool CCoinsViewBacked::HaveCoin(const COutPoint& outpoint) const { return base->HaveCoin(outpoint); }
uint256 CCoinsViewBacked::GetBestBlock() const { return base->GetBestBlock(); }
std::vector<uint256> CCoinsViewBacked::GetHeadBlocks() const { return base->GetHeadBlocks(); }
void CCoinsViewBacked::SetBackend(CCoinsView& viewIn) { base = &viewIn; }
bool CCoinsViewBacked::BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) { return base->BatchWrite(mapCoins, hashBlock); }
std::unique_ptr<CCoinsViewCursor> CCoinsViewBacked::Cursor() const { return base->Cursor(); }
size_t CCoinsViewBacked::EstimateSize() const { return base->EstimateSize(); }

CCoinsViewCache::CCoinsViewCache(CCoinsView* baseIn) : CCoinsViewBacked(baseIn) {}

size_t CCoinsViewCache::DynamicMemoryUsage() const
{
    return memusage::DynamicUsage(cacheCoins) + cachedCoinsUsage;
}

CCoinsMap::iterator CCoinsViewCache::FetchCoin(const COutPoint& outpoint) const
{
    CCoinsMap::iterator it = cacheCoins.find(outpoint);
    if (it != cacheCoins.end()) return it;
    Coin tmp;
    if (!base->GetCoin(outpoint, tmp)) return cacheCoins.end();
    CCoinsMap::iterator ret = cacheCoins.try_emplace(outpoint, std::move(tmp)).first;
    if (ret->second.coin.IsSpent()) {
        // The parent only has an empty entry for this outpoint.
        ret->second.flags = CCoinsCacheEntry::FRESH;
    }
    cachedCoinsUsage += ret->second.coin.DynamicMemoryUsage();
    return ret;
}

bool CCoinsViewCache::GetCoin(const COutPoint& outpoint, Coin& coin) const
{
    CCoinsMap::const_iterator it = FetchCoin(outpoint);
    if (it == cacheCoins.end()) return false;
    coin = it->second.coin;
    return !coin.IsSpent();
}

void CCoinsViewCache::AddCoin(const COutPoint& outpoint, Coin&& coin, bool possible_overwrite)
{
    assert(!coin.IsSpent());
    if (coin.out.scriptPubKey.IsUnspendable()) return;
    auto [it, inserted] = cacheCoins.try_emplace(outpoint);
    bool fresh = false;
    if (!possible_overwrite) {
        if (!it->second.coin.IsSpent()) {
            throw std::logic_error("Attempted to overwrite an unspent coin (when possible_overwrite is false)");
        }
        // A spent entry that is DIRTY must stay non-FRESH: its spentness has not
        // reached the parent yet, and dropping it on a later spend would lose that.
        fresh = !(it->second.flags & CCoinsCacheEntry::DIRTY);
    }
    if (!inserted) cachedCoinsUsage -= it->second.coin.DynamicMemoryUsage();
    it->second.coin = std::move(coin);
    it->second.flags |= CCoinsCacheEntry::DIRTY | (fresh ? CCoinsCacheEntry::FRESH : 0);
    cachedCoinsUsage += it->second.coin.DynamicMemoryUsage();
}

void CCoinsViewCache::EmplaceCoinInternalDANGER(COutPoint&& outpoint, Coin&& coin)
{
    // An outpoint already cached keeps its entry, and the coin passed in is
    // dropped, so only an inserted coin counts towards the usage.
    const size_t usage = coin.DynamicMemoryUsage();
    auto [it, inserted] = cacheCoins.try_emplace(std::move(outpoint), std::move(coin));
    if (inserted) {
        it->second.flags = CCoinsCacheEntry::DIRTY;
        cachedCoinsUsage += usage;
    }
}

void AddCoins(CCoinsViewCache& cache, const CTransaction& tx, int nHeight, bool check_for_overwrite)
{
    const bool fCoinbase = tx.IsCoinBase();
    const uint256& txid = tx.GetHash();
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const COutPoint outpoint(txid, static_cast<uint32_t>(i));
        const bool overwrite = check_for_overwrite ? cache.HaveCoin(outpoint) : fCoinbase;
        // Coinbase transactions may repeat an earlier one's txid; their outputs then
        // replace the old unspent ones.
        cache.AddCoin(outpoint, Coin(tx.vout[i], nHeight, fCoinbase), overwrite);
    }
}

bool CCoinsViewCache::SpendCoin(const COutPoint& outpoint, Coin* moveout)
{
    CCoinsMap::iterator it = FetchCoin(outpoint);
    if (it == cacheCoins.end()) return false;
    cachedCoinsUsage -= it->second.coin.DynamicMemoryUsage();
    if (moveout) *moveout = std::move(it->second.coin);
    if (it->second.flags & CCoinsCacheEntry::FRESH) {
        cacheCoins.erase(it);
    } else {
        it->second.flags |= CCoinsCacheEntry::DIRTY;
        it->second.coin.Clear();
    }
    return true;
}

static const Coin coinEmpty;

const Coin& CCoinsViewCache::AccessCoin(const COutPoint& outpoint) const
{
    CCoinsMap::const_iterator it = FetchCoin(outpoint);
    if (it == cacheCoins.end()) return coinEmpty;
    return it->second.coin;
}

bool CCoinsViewCache::HaveCoin(const COutPoint& outpoint) const
{
    CCoinsMap::const_iterator it = FetchCoin(outpoint);
    return it != cacheCoins.end() && !it->second.coin.IsSpent();
}

bool CCoinsViewCache::HaveCoinInCache(const COutPoint& outpoint) const
{
    CCoinsMap::const_iterator it = cacheCoins.find(outpoint);
    return it != cacheCoins.end() && !it->second.coin.IsSpent();
}

uint256 CCoinsViewCache::GetBestBlock() const
{
    if (hashBlock.IsNull()) hashBlock = base->GetBestBlock();
    return hashBlock;
}

void CCoinsViewCache::SetBestBlock(const uint256& hashBlockIn) { hashBlock = hashBlockIn; }

bool CCoinsViewCache::BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlockIn)
{
    for (CCoinsMap::iterator it = mapCoins.begin(); it != mapCoins.end(); it = mapCoins.erase(it)) {
        if (!(it->second.flags & CCoinsCacheEntry::DIRTY)) continue;
        const bool child_fresh = it->second.flags & CCoinsCacheEntry::FRESH;
        CCoinsMap::iterator itUs = cacheCoins.find(it->first);
        if (itUs == cacheCoins.end()) {
            // A FRESH spent child entry never existed for anyone below.
            if (child_fresh && it->second.coin.IsSpent()) continue;
            CCoinsCacheEntry& entry = cacheCoins.try_emplace(it->first, std::move(it->second.coin)).first->second;
            cachedCoinsUsage += entry.coin.DynamicMemoryUsage();
            // A non-FRESH child entry may stand for a coin the grandparent holds.
            entry.flags = CCoinsCacheEntry::DIRTY | (child_fresh ? CCoinsCacheEntry::FRESH : 0);
            continue;
        }
        if (child_fresh && !itUs->second.coin.IsSpent()) {
            throw std::logic_error("FRESH flag misapplied to coin that exists in parent cache");
        }
        if ((itUs->second.flags & CCoinsCacheEntry::FRESH) && it->second.coin.IsSpent()) {
            // Nobody below knows this coin: it can go away altogether.
            cachedCoinsUsage -= itUs->second.coin.DynamicMemoryUsage();
            cacheCoins.erase(itUs);
        } else {
            cachedCoinsUsage -= itUs->second.coin.DynamicMemoryUsage();
            itUs->second.coin = std::move(it->second.coin);
            cachedCoinsUsage += itUs->second.coin.DynamicMemoryUsage();
            itUs->second.flags |= CCoinsCacheEntry::DIRTY;
        }
    }
    hashBlock = hashBlockIn;
    return true;
}

std::unique_ptr<CCoinsViewCursor> CCoinsViewCache::Cursor() const
{
    throw std::logic_error("CCoinsViewCache cursor iteration not supported.");
}

bool CCoinsViewCache::Flush()
{
    const bool fOk = base->BatchWrite(cacheCoins, hashBlock);
    cacheCoins.clear();
    cachedCoinsUsage = 0;
    return fOk;
}

void CCoinsViewCache::Uncache(const COutPoint& hash)
{
    CCoinsMap::iterator it = cacheCoins.find(hash);
    if (it != cacheCoins.end() && it->second.flags == 0) {
        cachedCoinsUsage -= it->second.coin.DynamicMemoryUsage();
        cacheCoins.erase(it);
    }
}

unsigned int CCoinsViewCache::GetCacheSize() const { return static_cast<unsigned int>(cacheCoins.size()); }

bool CCoinsViewCache::HaveInputs(const CTransaction& tx) const
{
    if (tx.IsCoinBase()) return true;
    for (const CTxIn& in : tx.vin) {
        if (!HaveCoin(in.prevout)) return false;
    }
    return true;
}

void CCoinsViewCache::ReallocateCache()
{
    // Destroying the map releases its bucket array; a new map draws new hash keys.
    assert(cacheCoins.size() == 0);
    cacheCoins.~CCoinsMap();
    ::new (&cacheCoins) CCoinsMap();
}

// No transaction in a block can have more outputs than the block weight divided by
// the weight of the smallest output (9 bytes, an empty script, at 4 units each).
static constexpr uint32_t MIN_TRANSACTION_OUTPUT_WEIGHT = WITNESS_SCALE_FACTOR * 9;
static constexpr uint32_t MAX_OUTPUTS_PER_BLOCK = MAX_BLOCK_WEIGHT / MIN_TRANSACTION_OUTPUT_WEIGHT;

const Coin& AccessByTxid(const CCoinsViewCache& view, const uint256& txid)
{
    COutPoint iter(txid, 0);
    while (iter.n < MAX_OUTPUTS_PER_BLOCK) {
        const Coin& alternate = view.AccessCoin(iter);
        if (!alternate.IsSpent()) return alternate;
        ++iter.n;
    }
    return coinEmpty;
}

bool CCoinsViewErrorCatcher::GetCoin(const COutPoint& outpoint, Coin& coin) const
{
    try {
        return CCoinsViewBacked::GetCoin(outpoint, coin);
    } catch (const std::runtime_error& e) {
        for (const auto& f : m_err_callbacks) {
            auto callback = f;
            callback();
        }
        LogPrintf("Error reading from database: %s\n", e.what());
        // Returning false would read as "no such coin" and could let invalid data
        // through; instead the node shuts down and the caller's work unwinds. Every
        // write below is atomic, so nothing on disk is left half done.
        m_fatal_error(strprintf("Error reading from database: %s", e.what()));
        throw;
    }
}
