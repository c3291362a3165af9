#ifndef ZELNO_QT_TRANSACTIONRECORD_H
#define ZELNO_QT_TRANSACTIONRECORD_H

// One row of the transaction list: an output received, an output paid away, or a
// whole transaction that cannot or need not be split. decomposeTransaction turns
// one wallet transaction into its rows; updateStatus later derives a row's shown
// status from the wallet's report. Pure functions of their inputs (and the wall
// clock for updateStatus); used on the GUI thread.

#include <consensus/amount.h>
#include <uint256.h>

#include <QList>
#include <QString>

#include <cstdint>
#include <string>

namespace interfaces {
struct WalletTx;
struct WalletTxStatus;
} // namespace interfaces

/** The shown state of one row; the numbers are what the table's status role gives. */
class TransactionStatus
{
public:
    enum Status {
        Confirmed = 0,      //!< 6 or more confirmations, or a mature mined output
        OpenUntilDate = 1,  //!< not final, lock time is a date
        OpenUntilBlock = 2, //!< not final, lock time is a height
        Unconfirmed = 3,
        Confirming = 4, //!< 1 to 5 confirmations
        Conflicted = 5, //!< negative depth
        Abandoned = 6,
        Immature = 7,    //!< mined, not yet mature, in the main chain
        NotAccepted = 8, //!< mined, not yet mature, not in the main chain
        Replaced = 9,    //!< unconfirmed, out of the mempool, another transaction there spends its inputs
    };

    bool countsForBalance{false};
    /** Sort value of the status column. */
    std::string sortKey;
    /** Blocks until a mined output matures. */
    int maturesIn{0};
    Status status{Unconfirmed};
    /** Confirmations; negative when conflicted. */
    qint64 depth{0};
    /** The lock time, or the blocks left until the lock height. */
    qint64 openFor{0};
    /** Tip for which the status was last worked out. */
    uint256 curBlockHash{};
    /** Forces a new status at the next view. */
    bool needsUpdate{false};
    /** The transaction table's count of wallet blocks when worked out: the
     *  table's, not the record's (a record of another count is stale there). */
    quint64 generation{0};
};

class TransactionRecord
{
public:
    enum Type {
        Other = 0,           //!< mixed transaction whose payees cannot be told apart
        Generated = 1,       //!< mined output paid to the wallet
        SendToAddress = 2,   //!< paid to an output with an address
        SendToOther = 3,     //!< paid to an output without an address
        RecvWithAddress = 4, //!< received on an address of the wallet
        RecvFromOther = 5,   //!< the wallet's output whose address is not the wallet's own
        SendToSelf = 6,      //!< every input and every output is the wallet's
    };

    /** Confirmations after which a transaction counts as confirmed. */
    static constexpr int RecommendedNumConfirmations = 6;

    TransactionRecord(const uint256& hash, qint64 time) : hash(hash), time(time) {}

    /** Every wallet transaction is listed. */
    static bool showTransaction() { return true; }

    /** The rows of one wallet transaction: received outputs in output order, paid
     *  outputs in output order (the whole fee on the first), or one row for a
     *  payment to self or a mixed transaction. Possibly none. */
    static QList<TransactionRecord> decomposeTransaction(const interfaces::WalletTx& wtx);

    /** Works out the status from the wallet's report at the given tip, with the
     *  wall clock as now. */
    void updateStatus(const interfaces::WalletTxStatus& wtx, const uint256& block_hash, int numBlocks,
                      int64_t block_time);
    /** The same with now given in seconds since 1970. */
    void updateStatusAt(const interfaces::WalletTxStatus& wtx, const uint256& block_hash, int numBlocks,
                        int64_t block_time, int64_t now_seconds);

    /** Whether the status is stale at this (non-null) tip. */
    bool statusUpdateNeeded(const uint256& block_hash) const;

    /** The transaction id as 64 lower-case hex digits, most significant byte first. */
    QString getTxHash() const;
    int getOutputIndex() const { return outputIndex; }

    uint256 hash;
    qint64 time;
    Type type{Other};
    /** UTF-8 address text, the joined addresses of a payment to self, or a text of
     *  the transaction's value map. */
    std::string address;
    /** What leaves the wallet in this row: 0 or negative. */
    CAmount debit{0};
    CAmount credit{0};
    /** The output this row stands for; 0 for whole-transaction rows. */
    int outputIndex{0};
    TransactionStatus status;
    bool involvesWatchAddress{false};
};

#endif // ZELNO_QT_TRANSACTIONRECORD_H
