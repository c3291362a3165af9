#ifndef ZELNO_CORE_MEMUSAGE_H
#define ZELNO_CORE_MEMUSAGE_H

#include <memusage.h>
#include <primitives/transaction.h>
#include <script/script.h>

#include <cstddef>

// Heap bytes owned by a transaction and its parts, by the memusage model: every
// vector counts the block of its capacity, a script only once it has outgrown
// the 28 bytes it keeps inline. The pools and the reorganisation buffer limit
// themselves by these figures.

inline size_t RecursiveDynamicUsage(const CScript& script)
{
    return memusage::DynamicUsage(script);
}

/** The signature script, the witness stack and each witness item. */
inline size_t RecursiveDynamicUsage(const CTxIn& in)
{
    size_t usage = RecursiveDynamicUsage(in.scriptSig) + memusage::DynamicUsage(in.scriptWitness.stack);
    for (const auto& item : in.scriptWitness.stack) usage += memusage::DynamicUsage(item);
    return usage;
}

inline size_t RecursiveDynamicUsage(const CTxOut& out)
{
    return RecursiveDynamicUsage(out.scriptPubKey);
}

/** The input and output arrays and what their elements own. */
inline size_t RecursiveDynamicUsage(const CTransaction& tx)
{
    size_t usage = memusage::DynamicUsage(tx.vin) + memusage::DynamicUsage(tx.vout);
    for (const CTxIn& in : tx.vin) usage += RecursiveDynamicUsage(in);
    for (const CTxOut& out : tx.vout) usage += RecursiveDynamicUsage(out);
    return usage;
}

/** What one shared transaction's single allocation (the object together with its
 *  24-byte count block) is counted as. */
static constexpr size_t SHARED_TRANSACTION_USAGE = 192;

/** A shared transaction: its allocation and everything the transaction owns; 0
 *  for a null reference. */
inline size_t RecursiveDynamicUsage(const CTransactionRef& tx)
{
    return tx ? SHARED_TRANSACTION_USAGE + RecursiveDynamicUsage(*tx) : 0;
}

#endif // ZELNO_CORE_MEMUSAGE_H
