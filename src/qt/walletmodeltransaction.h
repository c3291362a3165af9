#ifndef ZELNO_QT_WALLETMODELTRANSACTION_H
#define ZELNO_QT_WALLETMODELTRANSACTION_H

// One send, from the send page's recipients to the committed transaction:
// WalletModel::prepareTransaction fills in the transaction and its fee, the
// confirmation reads them back, WalletModel::sendCoins commits it.

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <qt/sendcoinsrecipient.h>

#include <QList>

class WalletModelTransaction
{
public:
    explicit WalletModelTransaction(const QList<SendCoinsRecipient>& recipients);

    QList<SendCoinsRecipient> getRecipients() const;

    /** Writable: prepareTransaction stores the created transaction through it. */
    CTransactionRef& getWtx();
    void setWtx(const CTransactionRef& tx);

    /** Virtual size in virtual bytes; 0 without a transaction. */
    int64_t getTransactionSize();

    void setTransactionFee(const CAmount& newFee);
    CAmount getTransactionFee() const;

    /** The recipients' amounts summed in list order. */
    CAmount getTotalTransactionAmount() const;

    /** Sets each recipient's amount to what its output pays (the fee taken from
     *  it), skipping the change output at nChangePosRet. */
    void reassignAmounts(int nChangePosRet);

private:
    QList<SendCoinsRecipient> recipients;
    CTransactionRef wtx;
    CAmount fee{0};
};

#endif // ZELNO_QT_WALLETMODELTRANSACTION_H
