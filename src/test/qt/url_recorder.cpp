/*
 * Routes one URL scheme from QDesktopServices into a list, through a slot that Qt looks up by
 * name.
 */
#include <test/qt/url_recorder.h>

#include <QDesktopServices>

namespace qt_tests {

UrlRecorder::UrlRecorder(const QString& scheme) : m_scheme(scheme)
{
    QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

UrlRecorder::~UrlRecorder() { QDesktopServices::unsetUrlHandler(m_scheme); }

void UrlRecorder::open(const QUrl& url) { urls << url; }

} // namespace qt_tests
