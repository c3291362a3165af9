#ifndef ZELNO_PRIMITIVES_TRANSACTION_H
#define ZELNO_PRIMITIVES_TRANSACTION_H

#include <consensus/amount.h>
#include <script/script.h>
#include <serialize.h>
#include <uint256.h>

#include <cstdint>
#include <ios>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** A bit of a stream's version: transactions are then written and read without
 *  witness data. */
static constexpr int SERIALIZE_TRANSACTION_NO_WITNESS = 0x40000000;

/** One output of an earlier transaction. The null outpoint (zero hash, index
 *  0xFFFFFFFF) is what a coinbase input spends. Ordered by the hash's stored bytes,
 *  then the index. */
class COutPoint
{
public:
    static constexpr uint32_t NULL_INDEX = 0xFFFFFFFF;

    uint256 hash;
    uint32_t n{NULL_INDEX};

    COutPoint() = default;
    COutPoint(const uint256& hashIn, uint32_t nIn) : hash(hashIn), n(nIn) {}

    SERIALIZE_METHODS(COutPoint, obj) { READWRITE(obj.hash, obj.n); }

    void SetNull()
    {
        hash.SetNull();
        n = NULL_INDEX;
    }
    bool IsNull() const { return hash.IsNull() && n == NULL_INDEX; }

    friend bool operator==(const COutPoint& a, const COutPoint& b) { return a.hash == b.hash && a.n == b.n; }
    friend bool operator<(const COutPoint& a, const COutPoint& b)
    {
        const int cmp = a.hash.Compare(b.hash);
        return cmp < 0 || (cmp == 0 && a.n < b.n);
    }

    /** "COutPoint(<first 10 hex digits of the txid>, <n>)". */
    std::string ToString() const;
};

/** A transaction input. Equality ignores the witness. Serialized on its own
 *  without the witness, which travels in the transaction's witness section. */
class CTxIn
{
public:
    /** The default sequence number: no relative lock time, lock time not signalled. */
    static constexpr uint32_t SEQUENCE_FINAL = 0xFFFFFFFF;
    /** Set: the sequence carries no relative lock time. */
    static constexpr uint32_t SEQUENCE_LOCKTIME_DISABLE_FLAG = (1U << 31);
    /** Set: the relative lock counts time in units of 2^SEQUENCE_LOCKTIME_GRANULARITY
     *  seconds; clear: blocks. */
    static constexpr uint32_t SEQUENCE_LOCKTIME_TYPE_FLAG = (1U << 22);
    /** The bits holding the relative lock value. */
    static constexpr uint32_t SEQUENCE_LOCKTIME_MASK = 0x0000FFFF;
    static constexpr int SEQUENCE_LOCKTIME_GRANULARITY = 9;

    COutPoint prevout;
    CScript scriptSig;
    uint32_t nSequence{SEQUENCE_FINAL};
    CScriptWitness scriptWitness; //!< empty unless the transaction carries witness data

    CTxIn() = default;
    explicit CTxIn(COutPoint prevoutIn, CScript scriptSigIn = CScript(), uint32_t nSequenceIn = SEQUENCE_FINAL);
    CTxIn(const uint256& hashPrevTx, uint32_t nOut, CScript scriptSigIn = CScript(), uint32_t nSequenceIn = SEQUENCE_FINAL);

    SERIALIZE_METHODS(CTxIn, obj) { READWRITE(obj.prevout, obj.scriptSig, obj.nSequence); }

    friend bool operator==(const CTxIn& a, const CTxIn& b)
    {
        return a.prevout == b.prevout && a.scriptSig == b.scriptSig && a.nSequence == b.nSequence;
    }

    std::string ToString() const;
};

/** A transaction output: an amount and the script that locks it. The null output
 *  has the value -1. */
class CTxOut
{
public:
    CAmount nValue{-1};
    CScript scriptPubKey;

    CTxOut() = default;
    CTxOut(const CAmount& nValueIn, CScript scriptPubKeyIn) : nValue(nValueIn), scriptPubKey(std::move(scriptPubKeyIn)) {}

    SERIALIZE_METHODS(CTxOut, obj) { READWRITE(obj.nValue, obj.scriptPubKey); }

    void SetNull()
    {
        nValue = -1;
        scriptPubKey.clear();
    }
    bool IsNull() const { return nValue == -1; }

    friend bool operator==(const CTxOut& a, const CTxOut& b) { return a.nValue == b.nValue && a.scriptPubKey == b.scriptPubKey; }

    std::string ToString() const;
};

struct CMutableTransaction;

// The transaction encoding, shared by both transaction types.
//
// Basic form:    nVersion | inputs | outputs | nLockTime
// Extended form: nVersion | 0x00 | 0x01 | inputs | outputs | witness stacks | nLockTime
//
// The extended form is written only when the stream's version lacks
// SERIALIZE_TRANSACTION_NO_WITNESS and some input has a witness. Reading accepts
// it only from such a stream, and fails with "Superfluous witness record" when the
// flagged witness section holds only empty stacks and with "Unknown transaction
// optional data" for flag bits other than 0x01.

template <typename Stream, typename TxType>
void SerializeTransaction(const TxType& tx, Stream& s)
{
    const bool fAllowWitness = !(s.GetVersion() & SERIALIZE_TRANSACTION_NO_WITNESS);

    s << tx.nVersion;
    unsigned char flags = 0;
    if (fAllowWitness && tx.HasWitness()) flags |= 1;
    if (flags) {
        // An empty input vector, then the flags.
        std::vector<CTxIn> vinDummy;
        s << vinDummy;
        s << flags;
    }
    s << tx.vin;
    s << tx.vout;
    if (flags & 1) {
        for (const CTxIn& in : tx.vin) s << in.scriptWitness.stack;
    }
    s << tx.nLockTime;
}

template <typename Stream, typename TxType>
void UnserializeTransaction(TxType& tx, Stream& s)
{
    const bool fAllowWitness = !(s.GetVersion() & SERIALIZE_TRANSACTION_NO_WITNESS);

    s >> tx.nVersion;
    unsigned char flags = 0;
    tx.vin.clear();
    tx.vout.clear();
    s >> tx.vin;
    if (tx.vin.empty() && fAllowWitness) {
        // Either a witness marker or a transaction without inputs.
        s >> flags;
        if (flags != 0) {
            s >> tx.vin;
            s >> tx.vout;
        }
    } else {
        s >> tx.vout;
    }
    if ((flags & 1) && fAllowWitness) {
        flags ^= 1;
        for (CTxIn& in : tx.vin) s >> in.scriptWitness.stack;
        if (!tx.HasWitness()) throw std::ios_base::failure("Superfluous witness record");
    }
    if (flags) throw std::ios_base::failure("Unknown transaction optional data");
    s >> tx.nLockTime;
}

/** An immutable transaction, shared by reference (CTransactionRef) between the
 *  block, the mempool, relay and the wallet. Its txid and wtxid are computed once,
 *  when it is built, and copying keeps them. Safe to read from any thread. */
class CTransaction
{
public:
    const std::vector<CTxIn> vin;
    const std::vector<CTxOut> vout;
    const int32_t nVersion;
    const uint32_t nLockTime;

private:
    const uint256 hash;
    const uint256 m_witness_hash;

    uint256 ComputeHash() const;
    uint256 ComputeWitnessHash() const;

public:
    explicit CTransaction(const CMutableTransaction& tx);
    /** Takes over the vectors; tx is left with empty ones. */
    explicit CTransaction(CMutableTransaction&& tx);

    template <typename Stream>
    void Serialize(Stream& s) const { SerializeTransaction(*this, s); }

    /** Reads a transaction (see UnserializeTransaction); identifiers are computed
     *  once the whole transaction has been read. */
    template <typename Stream>
    CTransaction(deserialize_type, Stream& s);

    bool IsNull() const { return vin.empty() && vout.empty(); }

    /** The txid: double SHA-256 of the basic form. */
    const uint256& GetHash() const { return hash; }
    /** The wtxid: the txid without witness data, else double SHA-256 of the
     *  extended form. */
    const uint256& GetWitnessHash() const { return m_witness_hash; }

    /** Sum of the output values; throws std::runtime_error "GetValueOut: value out
     *  of range" when an output or the running total leaves the money range. */
    CAmount GetValueOut() const;

    /** Bytes of the encoding with witness data. */
    unsigned int GetTotalSize() const;

    bool IsCoinBase() const { return vin.size() == 1 && vin[0].prevout.IsNull(); }

    friend bool operator==(const CTransaction& a, const CTransaction& b) { return a.hash == b.hash; }

    /** Multi-line debug text: the header line, the inputs, their witnesses and the
     *  outputs, one per line. */
    std::string ToString() const;

    bool HasWitness() const;
};

/** A transaction under construction. Nothing is cached. */
struct CMutableTransaction {
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    int32_t nVersion{2};
    uint32_t nLockTime{0};

    CMutableTransaction() = default;
    explicit CMutableTransaction(const CTransaction& tx);

    template <typename Stream>
    void Serialize(Stream& s) const { SerializeTransaction(*this, s); }
    template <typename Stream>
    void Unserialize(Stream& s) { UnserializeTransaction(*this, s); }

    template <typename Stream>
    CMutableTransaction(deserialize_type, Stream& s) { Unserialize(s); }

    /** The txid of the current contents, computed on each call. */
    uint256 GetHash() const;

    bool HasWitness() const;
};

template <typename Stream>
CTransaction::CTransaction(deserialize_type, Stream& s) : CTransaction(CMutableTransaction(deserialize, s)) {}

typedef std::shared_ptr<const CTransaction> CTransactionRef;

template <typename Tx>
static inline CTransactionRef MakeTransactionRef(Tx&& txIn)
{
    return std::make_shared<const CTransaction>(std::forward<Tx>(txIn));
}

/** A transaction's id of either kind, saying which: its txid, or its wtxid (which
 *  covers the witness too). */
class GenTxid
{
    bool m_is_wtxid;
    uint256 m_hash;
    GenTxid(bool is_wtxid, const uint256& hash) : m_is_wtxid(is_wtxid), m_hash(hash) {}

public:
    static GenTxid Txid(const uint256& hash) { return GenTxid{false, hash}; }
    static GenTxid Wtxid(const uint256& hash) { return GenTxid{true, hash}; }
    bool IsWtxid() const { return m_is_wtxid; }
    const uint256& GetHash() const { return m_hash; }
};

#endif // ZELNO_PRIMITIVES_TRANSACTION_H
