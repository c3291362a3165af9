#ifndef ZELNO_QT_OPTIONSDIALOG_H
#define ZELNO_QT_OPTIONSDIALOG_H

// The modal dialog that edits the settings model. Every control is bound to one
// option through a mapper with manual submission, so nothing is written before
// OK. It says which changes need a restart, checks the proxy addresses, shows
// which networks the running node reaches through the default proxy, applies
// port mapping on OK, resets all settings (ending the application) and opens
// the configuration file.

#include <QDialog>
#include <QValidator>

class OptionsModel;
class QDataWidgetMapper;

namespace Ui {
class OptionsDialog;
}

/** Accepts a literal IP address (with an optional port) that makes a valid
 *  proxy; never resolves names. */
class ProxyAddressValidator : public QValidator
{
    Q_OBJECT

public:
    explicit ProxyAddressValidator(QObject* parent);
    State validate(QString& input, int& pos) const override;
};

class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    /** Without wallets the wallet tab and the transaction links are not shown. */
    explicit OptionsDialog(QWidget* parent, bool walletsEnabled);
    ~OptionsDialog();

    // A fixed underlying type: a tab number from outside that names no tab is a
    // value of the type, which setCurrentTab ignores.
    enum Tab : int {
        TAB_MAIN,
        TAB_NETWORK,
    };

    /** The model's node must be set: the proxy boxes ask it and OK maps its port. */
    void setModel(OptionsModel* model);
    void setMapper();
    void setCurrentTab(OptionsDialog::Tab tab);

private Q_SLOTS:
    void setOkButtonState(bool fState);
    void on_resetButton_clicked();
    void on_openZelnoConfButton_clicked();
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_showTrayIcon_stateChanged(int state);
    void togglePruneWarning(bool enabled);
    /** Persistent until the next start; otherwise shown for 10 seconds. */
    void showRestartWarning(bool fPersistent = false);
    /** Back to the persistent notice when a restart is pending. */
    void clearStatusLabel();
    void updateProxyValidationState();
    void updateDefaultProxyNets();

private:
    Ui::OptionsDialog* ui;
    OptionsModel* model{nullptr};
    QDataWidgetMapper* mapper;
};

#endif // ZELNO_QT_OPTIONSDIALOG_H
