#ifndef ZELNO_QT_TRANSACTIONDESC_H
#define ZELNO_QT_TRANSACTIONDESC_H

// The details page of one wallet transaction as HTML: status, date,
// counterparties, what leaves and enters the wallet, fee, messages, id and sizes,
// the merchant of a stored payment request, the maturity note of mined coins and,
// while a log category is on, a debug section. A snapshot: every call reads the
// wallet afresh. Every text the wallet or a peer chose is escaped. GUI thread.

#include <QObject>
#include <QString>

#include <string>

class TransactionRecord;

namespace interfaces {
class Node;
class Wallet;
struct WalletTx;
struct WalletTxStatus;
} // namespace interfaces

class TransactionDesc : public QObject
{
    Q_OBJECT

public:
    /** The page for the record's transaction; a transaction the wallet no longer
     *  holds gives only its id and a line saying so. */
    static QString toHTML(interfaces::Node& node, interfaces::Wallet& wallet, TransactionRecord* rec, int unit);

    /** "Open for %n more block(s)", "Open until ...", "conflicted with ...",
     *  "0/unconfirmed, ...", "%1/unconfirmed" or "%1 confirmations". */
    static QString FormatTxStatus(const interfaces::WalletTx& wtx, const interfaces::WalletTxStatus& status,
                                  bool inMempool, int numBlocks);

private:
    TransactionDesc() = default;
};

/** The subject's common name in a stored payment request (only byte patterns are
 *  searched, nothing is verified). True with merchant set when found; a name whose
 *  length byte is 0x80 or more or runs past the request's end is not found, and
 *  nothing beyond the request is read. */
bool GetPaymentRequestMerchant(const std::string& pr, QString& merchant);

#endif // ZELNO_QT_TRANSACTIONDESC_H
