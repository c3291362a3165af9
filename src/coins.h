#ifndef ZELNO_COINS_H
#define ZELNO_COINS_H

#include <compressor.h>
#include <memusage.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <uint256.h>
#include <util/hasher.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ios>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

/** The height given to outputs of unconfirmed (mempool) transactions. */
static constexpr uint32_t MEMPOOL_HEIGHT = 0x7FFFFFFF;

/** One unspent transaction output, with the height and kind of the transaction
 *  that created it. A default-constructed coin is spent: null output, not
 *  coinbase, height 0. */
class Coin
{
public:
    CTxOut out;
    unsigned int fCoinBase : 1;
    uint32_t nHeight : 31;

    Coin() : fCoinBase(false), nHeight(0) {}
    Coin(CTxOut&& outIn, int nHeightIn, bool fCoinBaseIn)
        : out(std::move(outIn)), fCoinBase(fCoinBaseIn), nHeight(static_cast<uint32_t>(nHeightIn)) {}
    Coin(const CTxOut& outIn, int nHeightIn, bool fCoinBaseIn)
        : out(outIn), fCoinBase(fCoinBaseIn), nHeight(static_cast<uint32_t>(nHeightIn)) {}

    /** Makes the coin spent, releasing the script's heap block so that a spent coin
     *  never holds memory the cache does not count. */
    void Clear()
    {
        out = CTxOut();
        fCoinBase = false;
        nHeight = 0;
    }

    bool IsCoinBase() const { return fCoinBase; }
    bool IsSpent() const { return out.IsNull(); }

    /** Heap memory of the output script (0 while it fits the inline buffer). */
    size_t DynamicMemoryUsage() const { return memusage::DynamicUsage(out.scriptPubKey); }

    /** The stored coin record: VARINT(nHeight * 2 + fCoinBase), then the output in
     *  compressed form. Spent coins are never stored (assertion). */
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        assert(!IsSpent());
        const uint32_t code = nHeight * uint32_t{2} + fCoinBase;
        s << VARINT(code) << Using<TxOutCompression>(out);
    }

    /** Reads a coin record. A truncated or damaged record throws
     *  std::ios_base::failure (see ScriptCompression), leaving the coin unusable. */
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        uint32_t code = 0;
        s >> VARINT(code);
        nHeight = code >> 1;
        fCoinBase = code & 1;
        s >> Using<TxOutCompression>(out);
    }

    friend bool operator==(const Coin& a, const Coin& b)
    {
        return a.fCoinBase == b.fCoinBase && a.nHeight == b.nHeight && a.out == b.out;
    }
};

/** A cache map entry: the coin and how it relates to the parent view. */
struct CCoinsCacheEntry {
    Coin coin;
    unsigned char flags{0};

    enum Flags : unsigned char {
        /** May differ from the parent view; must be written down on flush. */
        DIRTY = (1 << 0),
        /** The parent view has no unspent version of this outpoint, so a spent entry
         *  can be dropped instead of written down. */
        FRESH = (1 << 1),
    };

    CCoinsCacheEntry() = default;
    explicit CCoinsCacheEntry(Coin&& coin_) : coin(std::move(coin_)) {}
};

typedef std::unordered_map<COutPoint, CCoinsCacheEntry, SaltedOutpointHasher> CCoinsMap;

/** Iterates over the coins of a database view, in key order. Not synchronized. */
class CCoinsViewCursor
{
public:
    explicit CCoinsViewCursor(const uint256& hashBlockIn) : hashBlock(hashBlockIn) {}
    virtual ~CCoinsViewCursor() = default;

    virtual bool GetKey(COutPoint& key) const = 0;
    virtual bool GetValue(Coin& coin) const = 0;
    virtual unsigned int GetValueSize() const = 0;
    virtual bool Valid() const = 0;
    virtual void Next() = 0;

    /** The block whose state the cursor walks. */
    const uint256& GetBestBlock() const { return hashBlock; }

private:
    uint256 hashBlock;
};

/** A view of the unspent-output set. The defaults describe an empty view that
 *  refuses writes. Views are not internally synchronized. */
class CCoinsView
{
public:
    /** The unspent coin at outpoint into coin; false when the view has none. A view
     *  may also return false with a spent coin written into coin. */
    virtual bool GetCoin(const COutPoint& outpoint, Coin& coin) const;

    /** Whether an unspent coin exists at outpoint (by default through GetCoin). */
    virtual bool HaveCoin(const COutPoint& outpoint) const;

    /** The block whose state this view represents; null when not known. */
    virtual uint256 GetBestBlock() const;

    /** For a database view: while a flush is being written, the two blocks between
     *  which the stored state may be inconsistent; otherwise empty. */
    virtual std::vector<uint256> GetHeadBlocks() const;

    /** Takes over a child cache's entries (the map may be emptied) and the block
     *  they represent. False when the write failed. */
    virtual bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock);

    /** A cursor over every coin, or null when the view cannot iterate. */
    virtual std::unique_ptr<CCoinsViewCursor> Cursor() const;

    virtual ~CCoinsView() = default;

    /** Rough size on disk, for views that have one. */
    virtual size_t EstimateSize() const { return 0; }
};

/** A view that forwards everything to another view, which it does not own. */
class CCoinsViewBacked : public CCoinsView
{
protected:
    CCoinsView* base;

public:
    explicit CCoinsViewBacked(CCoinsView* viewIn);
    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override;
    bool HaveCoin(const COutPoint& outpoint) const override;
    uint256 GetBestBlock() const override;
    std::vector<uint256> GetHeadBlocks() const override;
    /** Detaches this view from its base and stacks it on viewIn instead. */
    void SetBackend(CCoinsView& viewIn);
    bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) override;
    std::unique_ptr<CCoinsViewCursor> Cursor() const override;
    size_t EstimateSize() const override;
};

/** An in-memory cache over a base view. Lookups (also through a const view) fill
 *  the cache; changes stay here until Flush writes them to the base. Every entry
 *  carries DIRTY/FRESH flags so that a flush writes only what changed and a coin
 *  created and spent between two flushes is never written at all. Misuse throws
 *  std::logic_error; destroying a cache discards unflushed changes. */
class CCoinsViewCache : public CCoinsViewBacked
{
protected:
    /** Null until known; GetBestBlock asks the base then. */
    mutable uint256 hashBlock;
    mutable CCoinsMap cacheCoins;
    /** Sum of the cached coins' DynamicMemoryUsage(). */
    mutable size_t cachedCoinsUsage{0};

public:
    explicit CCoinsViewCache(CCoinsView* baseIn);
    CCoinsViewCache(const CCoinsViewCache&) = delete;
    CCoinsViewCache& operator=(const CCoinsViewCache&) = delete;

    /** Copies the cached coin (also a spent one) into coin; true when unspent. */
    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override;
    bool HaveCoin(const COutPoint& outpoint) const override;
    uint256 GetBestBlock() const override;
    void SetBestBlock(const uint256& hashBlock);
    /** Merges a child cache's DIRTY entries into this cache and empties mapCoins;
     *  returns true or throws std::logic_error "FRESH flag misapplied to coin that
     *  exists in parent cache" (entries merged before that stay merged). */
    bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) override;
    /** Always throws std::logic_error: only database views iterate. */
    std::unique_ptr<CCoinsViewCursor> Cursor() const override;

    /** An unspent coin is present in this cache itself (the base is not asked). */
    bool HaveCoinInCache(const COutPoint& outpoint) const;

    /** The coin at outpoint (fetched into the cache if needed), or the spent coin
     *  coinEmpty when no view below knows it. The reference stays valid until the
     *  cache is next modified. */
    const Coin& AccessCoin(const COutPoint& outpoint) const;

    /** Adds an unspent coin (a spent one is a programming error). Scripts that can
     *  never be spent are not cached at all. Without possible_overwrite, an unspent
     *  coin already at outpoint makes it throw std::logic_error "Attempted to
     *  overwrite an unspent coin (when possible_overwrite is false)". */
    void AddCoin(const COutPoint& outpoint, Coin&& coin, bool possible_overwrite);

    /** Adds a coin read from a snapshot: DIRTY, never FRESH, without AddCoin's
     *  checks; an outpoint already cached keeps its entry. */
    void EmplaceCoinInternalDANGER(COutPoint&& outpoint, Coin&& coin);

    /** Spends the coin at outpoint, moving it into moveout when given. False when no
     *  view knows the outpoint. */
    bool SpendCoin(const COutPoint& outpoint, Coin* moveout = nullptr);

    /** Writes the DIRTY entries to the base and empties the cache, whatever the
     *  base answers; returns the base's BatchWrite result. */
    bool Flush();

    /** Drops the entry for outpoint if it is unmodified (no flags); frees memory
     *  pulled in by a lookup that turned out not to be needed. */
    void Uncache(const COutPoint& outpoint);

    /** Number of cached entries. */
    unsigned int GetCacheSize() const;

    /** Estimated heap memory of the cache: map nodes, bucket array and scripts. */
    size_t DynamicMemoryUsage() const;

    /** Whether every input's prevout is an unspent coin in the view; true for a
     *  coinbase without any lookup. */
    bool HaveInputs(const CTransaction& tx) const;

    /** Replaces the (empty, asserted) map by a new one: releases the bucket array and
     *  draws new hash keys. */
    void ReallocateCache();

private:
    /** The entry for outpoint, looking it up in the base when not cached; end()
     *  when no view knows it. */
    CCoinsMap::iterator FetchCoin(const COutPoint& outpoint) const;
};

/** Adds every output of tx at nHeight. An output may replace an unspent coin only
 *  when tx is a coinbase, or, with check_for_overwrite, when the cache already has
 *  that coin; otherwise a collision throws (see AddCoin). */
void AddCoins(CCoinsViewCache& cache, const CTransaction& tx, int nHeight, bool check_for_overwrite = false);

/** The first unspent output of txid, looking at indexes below MAX_OUTPUTS_PER_BLOCK;
 *  coinEmpty when there is none. */
const Coin& AccessByTxid(const CCoinsViewCache& cache, const uint256& txid);

/** A view over a database that turns read failures into a fatal error of the node
 *  instead of a missing coin. */
class CCoinsViewErrorCatcher final : public CCoinsViewBacked
{
public:
    /** The node's fatal-error path, given the message; it requests shutdown. */
    using FatalError = std::function<void(const std::string& message)>;

    CCoinsViewErrorCatcher(CCoinsView* view, FatalError fatal_error)
        : CCoinsViewBacked(view), m_fatal_error(std::move(fatal_error))
    {
    }

    /** Adds a callback run (in the order added) when a read fails. */
    void AddReadErrCallback(std::function<void()> f) { m_err_callbacks.emplace_back(std::move(f)); }

    /** The base's GetCoin. When the base throws std::runtime_error (a database
     *  failure), it runs the callbacks, logs "Error reading from database: %s",
     *  takes the fatal-error path with "Error reading from database: <what>" and
     *  rethrows the exception, so the caller's work unwinds: a read error never
     *  comes back as a missing coin. */
    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override;

private:
    FatalError m_fatal_error;
    std::vector<std::function<void()>> m_err_callbacks;
};

#endif // ZELNO_COINS_H
