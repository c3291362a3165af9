#ifndef ZELNO_TEST_QT_URL_RECORDER_H
#define ZELNO_TEST_QT_URL_RECORDER_H

// Takes the URLs of one scheme that the desktop would have opened, so that no
// program starts and no traffic leaves; the handler is removed on destruction.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace qt_tests {

class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit UrlRecorder(const QString& scheme = "file");
    ~UrlRecorder() override;

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url);

private:
    const QString m_scheme;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_URL_RECORDER_H
