#ifndef ZELNO_TEST_QT_CONFIRMATION_COUNTDOWN_H
#define ZELNO_TEST_QT_CONFIRMATION_COUNTDOWN_H

#include <qt/sendconfirmationdialog.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QMetaObject>

namespace qt_tests {

/** Gives a confirmation box's countdown its ticks at once, as its timer gives
 *  them a second apart (the timer itself is the box's own tests' concern, in
 *  sendconfirmationdialog_tests.cpp): true once Yes is enabled, within the few
 *  ticks a countdown has. */
inline bool CountedDown(SendConfirmationDialog& box)
{
    QAbstractButton* yes = box.button(QMessageBox::Yes);
    for (int tick = 0; tick < 10 && !yes->isEnabled(); ++tick) {
        if (!QMetaObject::invokeMethod(&box, "countDown")) return false;
    }
    return yes->isEnabled();
}

} // namespace qt_tests

#endif // ZELNO_TEST_QT_CONFIRMATION_COUNTDOWN_H
