/*
 * Picks the socket's directory from two candidates and puts both through the same
 * IsPrivateDirectory test.
 */
#include <qt/paymentserver/socketplace.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace PaymentSocketPlace {

bool IsPrivateDirectory(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    struct stat st {};
    // lstat does not follow a link, so a link to a private directory fails the directory test
    // below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString Directory(bool create)
{
    const QString runtime_dir = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (IsPrivateDirectory(runtime_dir)) return QDir::cleanPath(runtime_dir);

    const QString own_dir =
        QDir::cleanPath(QDir::tempPath() + QStringLiteral("/zelno-qt-") + QString::number(::geteuid()));
    // EEXIST is no failure here: a directory from an earlier run is reused if it passes the next
    // check.
    if (create && ::mkdir(QFile::encodeName(own_dir).constData(), S_IRWXU) != 0 && errno != EEXIST) return {};
    // Made by someone else, or opened up since: not ours to trust.
    if (!IsPrivateDirectory(own_dir)) return {};
    return own_dir;
}

} // namespace PaymentSocketPlace
