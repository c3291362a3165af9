#ifndef ZELNO_WALLET_TYPES_H
#define ZELNO_WALLET_TYPES_H

// The wallet's plain value types that its clients (the wallet interface, the GUI)
// name without the wallet itself: ownership levels, change kinds, recipients and
// what became of a payment handed over.

#include <consensus/amount.h>
#include <script/script.h>

namespace wallet {

/** How far a script is the wallet's. The values are also the bits of the one-byte
 *  ownership filters (4 asks for outputs of used destinations). */
enum isminetype : unsigned int {
    ISMINE_NO = 0,
    ISMINE_WATCH_ONLY = 1 << 0,
    ISMINE_SPENDABLE = 1 << 1,
    ISMINE_USED = 1 << 2,
    ISMINE_ALL = ISMINE_WATCH_ONLY | ISMINE_SPENDABLE,
    ISMINE_ALL_USED = ISMINE_ALL | ISMINE_USED,
};

/** Why a record changed, as the change signals report it. */
enum ChangeType { CT_NEW, CT_UPDATED, CT_DELETED };

/** One output a new transaction is to pay. */
struct CRecipient {
    CScript scriptPubKey;
    CAmount nAmount;
    bool fSubtractFeeFromAmount;
};

/** What became of a payment the wallet was asked to commit. */
enum class CommitResult {
    SENT,       //!< stored, and in the node's mempool (only stored when the wallet does not broadcast)
    NOT_STORED, //!< the wallet file refused it
    REFUSED,    //!< the node's mempool refused it
    REFUSED_KEPT, //!< not sent (refused, or its commit failed), yet its record is in the file: kept, not resubmitted
};

/** What became of a request to abandon a transaction. */
enum class AbandonResult {
    ABANDONED,    //!< abandoned with its descendants (or already so), in memory and in the file
    NOT_ELIGIBLE, //!< confirmed, conflicted, in the mempool or unknown: nothing changed
    NOT_STORED,   //!< the wallet file refused a write or the commit: memory is as it was
    MAY_BE_STORED, //!< the commit failed and the file may hold it or not: memory is as it was, the file takes no more writes
};

} // namespace wallet

#endif // ZELNO_WALLET_TYPES_H
