/*
 * Carries one payment's recipients, transaction and fee between the steps of a send. The amounts
 * start as those asked for, and reassignAmounts overwrites them from the transaction's outputs,
 * which also changes what getTotalTransactionAmount returns.
 */
#include <qt/walletmodeltransaction.h>

#include <policy/policy.h>

WalletModelTransaction::WalletModelTransaction(const QList<SendCoinsRecipient>& recipients) : recipients(recipients) {}

QList<SendCoinsRecipient> WalletModelTransaction::getRecipients() const { return recipients; }

CTransactionRef& WalletModelTransaction::getWtx() { return wtx; }

void WalletModelTransaction::setWtx(const CTransactionRef& tx) { wtx = tx; }

int64_t WalletModelTransaction::getTransactionSize()
{
    return wtx ? GetVirtualTransactionSize(*wtx, 0, 0) : 0;
}

CAmount WalletModelTransaction::getTransactionFee() const { return fee; }

void WalletModelTransaction::setTransactionFee(const CAmount& newFee) { fee = newFee; }

void WalletModelTransaction::reassignAmounts(int nChangePosRet)
{
    const CTransaction* tx = wtx.get();
    if (!tx) return;
    size_t i = 0;
    for (SendCoinsRecipient& rcp : recipients) {
        // Relies on outputs following the recipients' order, with change put in between: with
        // change at 1, recipients 0 and 1 read outputs 0 and 2. A position of -1 matches no index,
        // so nothing is skipped.
        if (static_cast<int>(i) == nChangePosRet) i++;
        // A transaction without an output per recipient keeps the amounts asked for.
        if (i >= tx->vout.size()) break;
        rcp.amount = tx->vout[i].nValue;
        i++;
    }
}

CAmount WalletModelTransaction::getTotalTransactionAmount() const
{
    CAmount total = 0;
    for (const SendCoinsRecipient& rcp : recipients) total += rcp.amount;
    return total;
}
