#ifndef ZELNO_WALLET_TRANSACTION_H
#define ZELNO_WALLET_TRANSACTION_H

// A transaction the wallet keeps, in the form its "tx" record stores. The stored
// value carries fields the wallet no longer uses (a merkle branch, previous
// transactions, a spent flag, an account name) as constants, and the order
// position and smart time as text entries of the value map. Reading resets the
// object and normalises the confirmation state; the block height of a confirmed
// entry reads as 0 until the wallet core fills it in from the chain.
//
// In memory a record also belongs to its wallet: depth is measured against the
// wallet's last processed block, conflicts come from the wallet's spend index,
// and the amount cache keeps what the balance queries computed until the next
// MarkDirty. All of it is guarded by the wallet's lock (transaction/state.cpp).

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <script/standard.h>
#include <serialize.h>
#include <uint256.h>
#include <util/strencodings.h>

#include <bitset>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wallet {

using mapValue_t = std::map<std::string, std::string>;

class CWallet;

/** One sent or received output: where it went, how much, its index. */
struct COutputEntry {
    CTxDestination destination;
    CAmount amount;
    int vout;
};

/** One amount per ownership filter (0 to 7), each valid on its own. */
struct CachableAmount {
    std::bitset<8> m_cached;
    CAmount m_value[8]{};

    void Reset() { m_cached.reset(); }
    void Set(unsigned int filter, CAmount value)
    {
        m_cached.set(filter);
        m_value[filter] = value;
    }
};

class CWalletTx
{
public:
    enum Status { UNCONFIRMED = 0, CONFIRMED = 1, CONFLICTED = 2, ABANDONED = 3 };

    /** Where the transaction stands. block_height is never stored. */
    struct Confirmation {
        Status status{UNCONFIRMED};
        int block_height{0};
        uint256 hashBlock;
        int nIndex{0};
    };

    /** Stands in the block-hash field of an abandoned transaction: the number one. */
    static const uint256 ABANDONED_BLOCK_HASH;

    /** The cache slots, in this order. */
    enum AmountType { DEBIT, CREDIT, IMMATURE_CREDIT, AVAILABLE_CREDIT, AMOUNTTYPE_ENUM_ELEMENTS };

    /** The owning wallet; null for a record read on its own. */
    const CWallet* pwallet{nullptr};
    CTransactionRef tx;
    mapValue_t mapValue;
    std::vector<std::pair<std::string, std::string>> vOrderForm;
    uint32_t time_received_is_tx_time{0};
    uint32_t time_received{0}; //!< seconds
    bool from_me{false};
    int64_t order_pos{-1};     //!< -1: not ordered
    uint32_t smart_time{0};    //!< seconds; 0: none
    Confirmation m_confirm;
    /** This record's entry in the wallet's order index, once it has one. */
    std::optional<std::multimap<int64_t, CWalletTx*>::iterator> m_order_entry;
    CachableAmount m_amount_cache[AMOUNTTYPE_ENUM_ELEMENTS];
    bool m_cache_empty{true};  //!< nothing cached since the last MarkDirty
    bool m_change_cached{false};
    bool m_in_mempool{false};  //!< as the node last reported
    bool m_held_back{false};   //!< refused and so answered, yet kept: never submitted while loaded
    CAmount m_change_amount{0};

    explicit CWalletTx(CTransactionRef arg) : tx(std::move(arg)) {}
    CWalletTx(const CWallet* wallet, CTransactionRef arg) : pwallet(wallet), tx(std::move(arg)) {}

    const uint256& GetHash() const { return tx->GetHash(); }
    bool IsCoinBase() const { return tx->IsCoinBase(); }

    bool isUnconfirmed() const { return m_confirm.status == UNCONFIRMED; }
    bool isConfirmed() const { return m_confirm.status == CONFIRMED; }
    bool isConflicted() const { return m_confirm.status == CONFLICTED; }
    bool isAbandoned() const { return m_confirm.status == ABANDONED; }
    void setAbandoned() { m_confirm = Confirmation{ABANDONED, 0, uint256{}, 0}; }
    void SetTx(CTransactionRef arg) { tx = std::move(arg); }
    /** The flag only; the node is not asked. */
    bool InMempool() const { return m_in_mempool; }
    /** The smart time when there is one, else the time received. */
    int64_t GetTxTime() const { return smart_time != 0 ? smart_time : time_received; }

    /** Blocks since (and including) the one holding it, counted to the wallet's last
     *  processed block; negative for a conflicted record (the conflicting block's
     *  depth); 0 when unconfirmed or abandoned. */
    int GetDepthInMainChain() const;
    /** For a coinbase, the blocks still needed before it may be spent; else 0. */
    int GetBlocksToMaturity() const;
    bool IsImmatureCoinBase() const { return GetBlocksToMaturity() > 0; }
    /** The same spend: equal once every signature script is emptied. */
    bool IsEquivalentTo(const CWalletTx& other) const;
    /** The other wallet transactions that spend one of its inputs. */
    std::set<uint256> GetConflicts() const;
    /** Invalidates every cached amount. */
    void MarkDirty();

    // --- Submission (wallet/commit.cpp) ------------------------------------------
    /** The owning wallet's lock held. Hands an unconfirmed, unabandoned
     *  non-coinbase record that is not held back to the node when the wallet
     *  broadcasts; true when the node took it (error set otherwise, when the
     *  node was asked). */
    bool SubmitMemoryPoolAndRelay(std::string& error, bool relay);
    // --- End of submission --------------------------------------------------------

    // --- Amounts (receive.cpp); the owning wallet's lock held ---------------------
    // Filters are the one-byte ownership filters. The cache fills from these
    // queries, which are const for their callers.

    CAmount GetCachableAmount(AmountType type, unsigned int filter, bool recalculate = false) const;
    CAmount GetCredit(unsigned int filter) const;
    CAmount GetDebit(unsigned int filter) const;
    CAmount GetImmatureCredit(bool use_cache = true) const;
    CAmount GetImmatureWatchOnlyCredit(bool use_cache = true) const;
    CAmount GetAvailableCredit(bool use_cache = true, unsigned int filter = 2) const;
    CAmount GetChange() const;
    void GetAmounts(std::list<COutputEntry>& received, std::list<COutputEntry>& sent, CAmount& fee,
                    unsigned int filter) const;
    /** Takes the lock. */
    bool IsTrusted() const;
    // --- End of amounts -------------------------------------------------------------

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        mapValue_t map_copy = mapValue;
        map_copy["fromaccount"] = "";
        if (order_pos != -1) map_copy["n"] = ToString(order_pos);
        if (smart_time != 0) map_copy["timesmart"] = ToString(smart_time);

        uint256 block_hash = m_confirm.hashBlock;
        int32_t index = m_confirm.nIndex;
        if (m_confirm.status == ABANDONED) {
            block_hash = ABANDONED_BLOCK_HASH;
            index = -1;
        } else if (m_confirm.status == CONFLICTED) {
            index = -1;
        }
        const std::vector<uint256> merkle_branch;
        const std::vector<LegacyPrevTx> prev_txs;
        const bool spent = false;
        s << tx << block_hash << merkle_branch << index << prev_txs << map_copy << vOrderForm
          << time_received_is_tx_time << time_received << from_me << spent;
    }

    template <typename Stream>
    void Unserialize(Stream& s)
    {
        Reset();
        std::vector<uint256> merkle_branch;
        int32_t index;
        std::vector<LegacyPrevTx> prev_txs;
        bool spent;
        s >> tx >> m_confirm.hashBlock >> merkle_branch >> index >> prev_txs;
        ReadValueMap(s);
        s >> vOrderForm >> time_received_is_tx_time >> time_received >> from_me >> spent;
        SetConfirmationFromStored(index);
    }

private:
    /** An entry of the stored list of previous transactions, read and dropped. */
    struct LegacyPrevTx {
        CTransactionRef tx;
        uint256 block_hash;
        std::vector<uint256> merkle_branch;
        int32_t index{0};
        SERIALIZE_METHODS(LegacyPrevTx, obj) { READWRITE(obj.tx, obj.block_hash, obj.merkle_branch, obj.index); }
    };

    /** Reads the stored value map: its order position and smart time go to their
     *  fields and the obsolete entries are dropped as they are read, instead of
     *  being entered in mapValue first; of entries with one key the first counts. */
    template <typename Stream>
    void ReadValueMap(Stream& s)
    {
        const uint64_t count = ReadCompactSize(s);
        std::string key, value;
        unsigned int seen = 0;
        for (uint64_t i = 0; i < count; ++i) {
            s >> key >> value;
            TakeMapEntry(key, value, seen);
        }
    }

    void Reset();
    void SetConfirmationFromStored(int32_t index);
    /** One entry of the stored value map; seen marks the special keys already met. */
    void TakeMapEntry(std::string& key, std::string& value, unsigned int& seen);
};

} // namespace wallet

#endif // ZELNO_WALLET_TRANSACTION_H
