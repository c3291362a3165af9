#ifndef ZELNO_TEST_QT_RPCCONSOLE_HELPERS_H
#define ZELNO_TEST_QT_RPCCONSOLE_HELPERS_H

// Small pieces the node window's tests share.

#include <qt/walletmodel.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace qt_tests {

/** A wallet model that is only a name, as the console addresses wallets by name. */
class NamedWallet : public WalletModel
{
public:
    explicit NamedWallet(QString name) : WalletModel(std::move(name)) {}
};

/** Runs action once on the next modal dialog or pop-up menu that comes up; the
 *  returned timer (deleted after the action) may be deleted to call it off. */
inline QTimer* OnModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activePopupWidget();
        if (!modal) modal = QApplication::activeModalWidget();
        if (modal) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start(10);
    return timer;
}

} // namespace qt_tests

#endif // ZELNO_TEST_QT_RPCCONSOLE_HELPERS_H
