#ifndef ZELNO_QT_EXCEPTIONSAFECONNECT_H
#define ZELNO_QT_EXCEPTIONSAFECONNECT_H

// Connections whose slot may throw: an exception escaping a Qt slot would end the
// program, so the guard catches it, logs it and hands its text to the application
// object's slots handleNonFatalException(QString) (internal check failures) or
// handleRunawayException(QString) (everything else), waiting for the GUI thread.

#include <qt/guiutil/windows.h>
#include <rpc/check.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cassert>
#include <exception>
#include <utility>

namespace GUIUtil {

/** Logs an exception caught in a slot (null: not a standard exception), naming the
 *  sender's and the receiver's classes. */
void PrintSlotException(const std::exception* exception, const QObject* sender, const QObject* receiver);

/** Reports to the application's slot, waiting for it; a missing slot is a programming error. */
void ReportSlotException(const char* slot, const QString& message);

template <typename Sender, typename Signal, typename Receiver, typename Slot>
auto ExceptionSafeConnect(Sender sender, Signal signal, Receiver receiver, Slot method,
                          Qt::ConnectionType type = Qt::AutoConnection)
{
    return QObject::connect(
        sender, signal, receiver,
        [sender, receiver, method](auto&&... args) {
            try {
                (receiver->*method)(std::forward<decltype(args)>(args)...);
            } catch (const NonFatalCheckError& e) {
                PrintSlotException(&e, sender, receiver);
                ReportSlotException("handleNonFatalException", QString::fromStdString(e.what()));
            } catch (const std::exception& e) {
                PrintSlotException(&e, sender, receiver);
                ReportSlotException("handleRunawayException", QString::fromStdString(e.what()));
            } catch (...) {
                PrintSlotException(nullptr, sender, receiver);
                ReportSlotException("handleRunawayException", QStringLiteral("Unknown failure occurred."));
            }
        },
        type);
}

} // namespace GUIUtil

#endif // ZELNO_QT_EXCEPTIONSAFECONNECT_H
