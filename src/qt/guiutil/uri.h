#ifndef ZELNO_QT_GUIUTIL_URI_H
#define ZELNO_QT_GUIUTIL_URI_H

// The text of a "zelno:" payment URI: the address, then the query items amount
// (in ZLN, eight decimals), label and message (percent-encoded). Readers must
// refuse an item whose key starts with "req-" unless they understand it, so a
// request that needs more than this format carries is never half-paid.

#include <QString>

class QUrl;
class SendCoinsRecipient;

namespace GUIUtil {

/** The URI of the recipient's address, amount, label and message. An address of
 *  the selected network's bech32 prefix is written in upper case (a QR code then
 *  fits the smaller alphanumeric form); any other address is copied unchanged. */
QString formatZelnoURI(const SendCoinsRecipient& info);

/** Whether uri is an acceptable payment URI; when it is and out is not null, out
 *  gets a fresh record of it. A rejected URI leaves out untouched. Rejected: an
 *  invalid URL, another scheme, an amount that does not parse as a non-negative
 *  ZLN amount, and any "req-" item not understood. */
bool parseZelnoURI(const QUrl& uri, SendCoinsRecipient* out);
/** The same for text, read in Qt's tolerant parsing mode. */
bool parseZelnoURI(QString uri, SendCoinsRecipient* out);

} // namespace GUIUtil

#endif // ZELNO_QT_GUIUTIL_URI_H
