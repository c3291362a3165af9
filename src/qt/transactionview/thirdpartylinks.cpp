#include <qt/transactionview/thirdpartylinks.h>

#include <QStringList>

namespace {
/** Only web links: a template of any other scheme could make the page start a
 *  local program or open a file share. */
bool IsWebUrl(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}
} // namespace

QList<ThirdPartyTxLink> ThirdPartyTxLinks(const QString& setting)
{
    QList<ThirdPartyTxLink> links;
    const QStringList parts = setting.split("|", Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        const QString url = parts[i].trimmed();
        const QUrl parsed(url, QUrl::StrictMode);
        const QString host = parsed.host(QUrl::FullyDecoded);
        if (host.isEmpty() || !IsWebUrl(parsed)) continue;
        links.append({host, url, i});
    }
    return links;
}

QUrl ThirdPartyTxTarget(const QString& url, const QString& txid)
{
    QString filled = url;
    filled.replace("%s", txid, Qt::CaseSensitive);
    const QUrl target = QUrl::fromUserInput(filled);
    return IsWebUrl(target) ? target : QUrl();
}
