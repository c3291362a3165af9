#ifndef ZELNO_QT_TRANSACTIONVIEW_THIRDPARTYLINKS_H
#define ZELNO_QT_TRANSACTIONVIEW_THIRDPARTYLINKS_H

// The transaction list's links to outside sites, from the stored option text:
// URL templates separated by "|", where "%s" stands for the transaction id.

#include <QList>
#include <QString>
#include <QUrl>

struct ThirdPartyTxLink {
    QString host; //!< the menu entry's text
    QString url;  //!< the template, trimmed
    int piece;    //!< its place among the non-empty parts of the text, from 0
};

/** The templates of setting in order: each part, trimmed, that reads as a strict
 *  http or https URL with a host. Other parts are dropped. */
QList<ThirdPartyTxLink> ThirdPartyTxLinks(const QString& setting);
/** The template with every "%s" replaced by txid, when that is still an http or
 *  https URL; an empty URL otherwise. */
QUrl ThirdPartyTxTarget(const QString& url, const QString& txid);

#endif // ZELNO_QT_TRANSACTIONVIEW_THIRDPARTYLINKS_H
