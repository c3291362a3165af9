#ifndef ZELNO_QT_PAYMENTSERVER_SOCKETPLACE_H
#define ZELNO_QT_PAYMENTSERVER_SOCKETPLACE_H

// Where the hand-off socket lives: a directory only this user can reach, so no
// other user can listen in a running instance's place and collect the URIs a
// second instance hands over, nor hand this user payment requests.
//
// $XDG_RUNTIME_DIR when it is set and is such a directory; otherwise the
// directory "zelno-qt-<uid>" under the temporary directory, made with mode 0700
// when missing. A directory is used only when it is a real directory (not a
// link), owned by this user, with no access for group or others.

#include <QString>

namespace PaymentSocketPlace {

/** The directory, without a trailing "/"; empty when none can be had. With
 *  create false a missing "zelno-qt-<uid>" is not made (a sender needs none). */
QString Directory(bool create);

/** Whether path is a directory this user alone may use. */
bool IsPrivateDirectory(const QString& path);

} // namespace PaymentSocketPlace

#endif // ZELNO_QT_PAYMENTSERVER_SOCKETPLACE_H
