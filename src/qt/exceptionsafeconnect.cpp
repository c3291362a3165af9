#include <qt/exceptionsafeconnect.h>

#include <util/system.h>

#include <QMetaObject>

#include <string>

namespace GUIUtil {

void PrintSlotException(const std::exception* exception, const QObject* sender, const QObject* receiver)
{
    std::string description = sender->metaObject()->className();
    description += "->";
    description += receiver->metaObject()->className();
    PrintExceptionContinue(exception, description);
}

void ReportSlotException(const char* slot, const QString& message)
{
    const bool ok = QMetaObject::invokeMethod(qApp, slot, blockingGUIThreadConnection(), Q_ARG(QString, message));
    assert(ok);
}

} // namespace GUIUtil
