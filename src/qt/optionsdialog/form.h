/*
 * Declares the form as a plain set of widget pointers, with one method that creates the widgets
 * and one that sets their texts. The dialog holds a Ui::OptionsDialog, calls setupUi on itself and
 * from then on reaches its controls through these members.
 */
#ifndef ZELNO_QT_OPTIONSDIALOG_FORM_H
#define ZELNO_QT_OPTIONSDIALOG_FORM_H

// The options dialog's form: the widget tree with its object names (the
// dialog's slots are connected by those names) and its texts.

#include <QtGlobal>

// Forward declarations are enough for pointers and keep the widget headers out of this one. A
// source file that uses a member must include that widget's header itself.
class QCheckBox;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QValidatedLineEdit;
class QValueComboBox;
class QWidget;

// The pointers have no initial value, so none may be read before setupUi has run. They do not own
// anything: the widgets belong to the dialog through their Qt parents, and destroying this object
// leaves them alone.
class Ui_OptionsDialog
{
public:
    QTabWidget* tabWidget;

    QWidget* tabMain;
    QCheckBox* zelnoAtStartup;
    QCheckBox* prune;
    QSpinBox* pruneSize;
    QLabel* pruneSizeUnitLabel;
    QLabel* pruneWarning;
    QLabel* databaseCacheLabel;
    QSpinBox* databaseCache;
    QLabel* databaseCacheUnitLabel;
    QLabel* threadsScriptVerifLabel;
    QSpinBox* threadsScriptVerif;

    QWidget* tabWallet;
    QGroupBox* groupBox;
    QCheckBox* coinControlFeatures;
    QCheckBox* spendZeroConfChange;
    QGroupBox* groupBoxHww;
    QLabel* externalSignerPathLabel;
    QLineEdit* externalSignerPath;

    QWidget* tabNetwork;
    QCheckBox* mapPortUpnp;
    QCheckBox* mapPortNatpmp;
    QCheckBox* allowIncoming;
    QCheckBox* connectSocks;
    QLabel* proxyIpLabel;
    QValidatedLineEdit* proxyIp;
    QLabel* proxyPortLabel;
    QLineEdit* proxyPort;
    QLabel* proxyActiveNets;
    // The three reach boxes are created disabled, as they report a state and take no input.
    QCheckBox* proxyReachIPv4;
    QLabel* proxyReachIPv4Label;
    QCheckBox* proxyReachIPv6;
    QLabel* proxyReachIPv6Label;
    QCheckBox* proxyReachTor;
    QLabel* proxyReachTorLabel;
    QCheckBox* connectSocksTor;
    QLabel* proxyIpTorLabel;
    QValidatedLineEdit* proxyIpTor;
    QLabel* proxyPortTorLabel;
    QLineEdit* proxyPortTor;

    QWidget* tabWindow;
    QCheckBox* showTrayIcon;
    QCheckBox* minimizeToTray;
    QCheckBox* minimizeOnClose;

    QWidget* tabDisplay;
    QLabel* langLabel;
    QValueComboBox* lang;
    QLabel* themeLabel;
    QValueComboBox* theme;
    QLabel* unitLabel;
    QValueComboBox* unit;
    QLabel* thirdPartyTxUrlsLabel;
    QLineEdit* thirdPartyTxUrls;
    QGroupBox* font_groupBox;
    QRadioButton* embeddedFont_radioButton;
    QLabel* embeddedFont_label_1;
    QLabel* embeddedFont_label_9;
    QFrame* font_line;
    QRadioButton* systemFont_radioButton;
    QLabel* systemFont_label_1;
    QLabel* systemFont_label_9;

    QFrame* frame;
    QLabel* overriddenByCommandLineInfoLabel;
    QLabel* overriddenByCommandLineLabel;

    QPushButton* openZelnoConfButton;
    QPushButton* resetButton;
    // Starts empty and is not touched by retranslateUi, so its message has to be set again by the
    // dialog when the language changes.
    QLabel* statusLabel;
    QPushButton* okButton;
    QPushButton* cancelButton;

    /** Builds the tree on the dialog, sets the texts, then connects the dialog's
     *  on_<object>_<signal> slots by name. */
    void setupUi(QDialog* OptionsDialog);
    // Setting the texts anew also restores the %1 markers, undoing any replacement the dialog
    // made.
    void retranslateUi(QDialog* OptionsDialog);
};

namespace Ui {
// Adds nothing of its own; it gives the form the name that the dialog's header forward-declares,
// so that header needs no include of this one. It is a different class from the dialog,
// ::OptionsDialog.
class OptionsDialog : public Ui_OptionsDialog
{
};
} // namespace Ui

#endif // ZELNO_QT_OPTIONSDIALOG_FORM_H
