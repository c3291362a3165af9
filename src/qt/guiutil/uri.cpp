/*
 * Writes a payment request as a "zelno:" URI and reads one back into a SendCoinsRecipient. An
 * amount of 0 stands for no amount in both directions: the writer leaves the item out and the
 * reader starts from 0. The reader collects everything in a local record and hands it over only
 * after the last item has passed.
 */
#include <qt/guiutil/uri.h>

#include <chainparams.h>
#include <qt/sendcoinsrecipient.h>
#include <qt/zelnounits.h>

#include <QUrl>
#include <QUrlQuery>

namespace GUIUtil {

QString formatZelnoURI(const SendCoinsRecipient& info)
{
    QString address = info.address;
    const QString bech32_prefix = QString::fromStdString(Params().Bech32HRP()) + "1";
    // Bech32 allows either case but not a mix, so the whole address is changed; other encodings
    // may depend on case.
    if (address.startsWith(bech32_prefix, Qt::CaseSensitive)) address = address.toUpper();

    QString ret = QString("zelno:%1").arg(address);
    // Counts the items written, so the first gets "?" and later ones "&": without an amount, label
    // "a b" gives "?label=a%20b".
    int items = 0;
    if (info.amount != 0) {
        ret += QString("?amount=%1").arg(ZelnoUnits::format(ZelnoUnits::ZLN, info.amount, false,
                                                            ZelnoUnits::SeparatorStyle::NEVER));
        ++items;
    }
    if (!info.label.isEmpty()) {
        // Both values go into one arg() call; in chained calls the "%20" of an encoded label could
        // be taken for a placeholder.
        ret += QString("%1label=%2").arg(items == 0 ? "?" : "&", QString::fromLatin1(QUrl::toPercentEncoding(info.label)));
        ++items;
    }
    if (!info.message.isEmpty()) {
        ret += QString("%1message=%2").arg(items == 0 ? "?" : "&", QString::fromLatin1(QUrl::toPercentEncoding(info.message)));
        ++items;
    }
    return ret;
}

bool parseZelnoURI(const QUrl& uri, SendCoinsRecipient* out)
{
    // QUrl lowercases the scheme, so "ZELNO:" is accepted too.
    if (!uri.isValid() || uri.scheme() != QString("zelno")) return false;

    SendCoinsRecipient rv;
    rv.address = uri.path(QUrl::FullyDecoded);
    if (rv.address.endsWith("/")) rv.address.chop(1);
    rv.amount = 0;

    const QUrlQuery query(uri);
    // Fully decoded: the pretty form keeps "%25" and "%2B" encoded, so a label
    // with a percent or plus sign would not read back as it was written.
    for (const auto& [item_key, value] : query.queryItems(QUrl::FullyDecoded)) {
        QString key = item_key;
        bool required = false;
        if (key.startsWith("req-")) {
            // Without its prefix a required item is handled like a plain one: "req-amount=1" sets
            // the amount.
            key.remove(0, 4);
            required = true;
        }
        if (key == "label") {
            rv.label = value;
        } else if (key == "message") {
            rv.message = value;
        } else if (key == "amount") {
            if (!value.isEmpty()) {
                CAmount amount = 0;
                // A request never asks for a negative amount.
                if (!ZelnoUnits::parse(ZelnoUnits::ZLN, value, &amount) || amount < 0) return false;
                // When a key is repeated, the last value stands; an empty amount changes nothing.
                rv.amount = amount;
            }
        } else if (required) {
            return false;
        }
    }
    if (out) *out = rv;
    return true;
}

bool parseZelnoURI(QString uri, SendCoinsRecipient* out)
{
    return parseZelnoURI(QUrl(uri, QUrl::TolerantMode), out);
}

} // namespace GUIUtil
