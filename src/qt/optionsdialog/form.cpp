/*
 * Builds the options dialog's widgets in code, lays them out and gives them their texts. setupUi
 * creates the tree page by page through the small helpers, storing the widgets in the form's
 * pointer members, then ties labels to input fields, calls retranslateUi and connects the dialog's
 * slots. That order matters: the texts need existing widgets, and the slot connection needs their
 * object names. Qt parents own the widgets, so nothing is deleted here. Apart from the ticked tray
 * icon box, no option values, number ranges or validators are set.
 */
#include <qt/optionsdialog/form.h>

#include <qt/qvalidatedlineedit.h>
#include <qt/qvaluecombobox.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The parent takes ownership, so the returned pointer must not be deleted separately. The name is
// what connectSlotsByName compares with the dialog's slots, so a widget that has a slot must be
// created with exactly the name in that slot.
template <typename W, typename P>
W* Make(P* parent, const char* name)
{
    W* widget = new W(parent);
    widget->setObjectName(name);
    return widget;
}

// Plain text format stops Qt from guessing whether a text is rich text, so a path or option value
// containing something like <b> is shown literally. Ampersand shortcuts still work on such a label
// once it has a buddy.
QLabel* MakeLabel(QWidget* parent, const char* name)
{
    QLabel* label = Make<QLabel>(parent, name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The row is added to the column at once, so the order of Row and addWidget calls on a column is
// the order on screen from top to bottom. addLayout also hands the row over to the column, which
// deletes it.
QHBoxLayout* Row(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    return row;
}

// Takes up the spare width of a row. At the end of a row it keeps the widgets packed to the left;
// between two widgets it pushes them apart. The layout owns the spacer.
void Stretch(QHBoxLayout* row) { row->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum)); }
// The vertical counterpart, chosen by the layout type. Put last in a page it absorbs the spare
// height, so the controls stay at the top instead of spreading out when the dialog grows.
void Stretch(QVBoxLayout* column) { column->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding)); }

} // namespace

// Meant to run once per dialog, before any member is read, since the members have no value until
// it assigns them. Widgets are created in reading order because Qt's default Tab key order follows
// creation order; moving a creation line can therefore change keyboard navigation even if the
// layout stays the same.
void Ui_OptionsDialog::setupUi(QDialog* OptionsDialog)
{
    OptionsDialog->setObjectName("OptionsDialog");
    OptionsDialog->resize(560, 440);
    OptionsDialog->setModal(true);
    // Passing the dialog installs this as its top-level layout. It receives three parts in order:
    // the tabs, the frame with the overridden options and the button row.
    auto* verticalLayout = new QVBoxLayout(OptionsDialog);

    tabWidget = Make<QTabWidget>(OptionsDialog, "tabWidget");

    // Main
    tabMain = Make<QWidget>(tabWidget, "tabMain");
    auto* main = new QVBoxLayout(tabMain);
    zelnoAtStartup = Make<QCheckBox>(tabMain, "zelnoAtStartup");
    main->addWidget(zelnoAtStartup);
    {
        QHBoxLayout* row = Row(main);
        prune = Make<QCheckBox>(tabMain, "prune");
        // The spin box keeps Qt's default range of 0 to 99 here, as do the two below. Setting a
        // value clamps it to the range, so 450 would become 99 and -1 would become 0. The range
        // has to be widened before a stored value is loaded.
        pruneSize = Make<QSpinBox>(tabMain, "pruneSize");
        pruneSizeUnitLabel = MakeLabel(tabMain, "pruneSizeUnitLabel");
        row->addWidget(prune);
        row->addWidget(pruneSize);
        row->addWidget(pruneSizeUnitLabel);
        Stretch(row);
    }
    pruneWarning = MakeLabel(tabMain, "pruneWarning");
    main->addWidget(pruneWarning);
    {
        QHBoxLayout* row = Row(main);
        databaseCacheLabel = MakeLabel(tabMain, "databaseCacheLabel");
        databaseCache = Make<QSpinBox>(tabMain, "databaseCache");
        databaseCacheUnitLabel = MakeLabel(tabMain, "databaseCacheUnitLabel");
        row->addWidget(databaseCacheLabel);
        row->addWidget(databaseCache);
        row->addWidget(databaseCacheUnitLabel);
        Stretch(row);
    }
    {
        QHBoxLayout* row = Row(main);
        threadsScriptVerifLabel = MakeLabel(tabMain, "threadsScriptVerifLabel");
        threadsScriptVerif = Make<QSpinBox>(tabMain, "threadsScriptVerif");
        row->addWidget(threadsScriptVerifLabel);
        row->addWidget(threadsScriptVerif);
        Stretch(row);
    }
    Stretch(main);
    // The title stays empty until retranslateUi sets it, which keeps the texts in one place.
    // addTab also moves the page into the tab widget's own page stack.
    tabWidget->addTab(tabMain, QString());

    // Wallet
    tabWallet = Make<QWidget>(tabWidget, "tabWallet");
    auto* wallet = new QVBoxLayout(tabWallet);
    groupBox = Make<QGroupBox>(tabWallet, "groupBox");
    auto* expert = new QVBoxLayout(groupBox);
    coinControlFeatures = Make<QCheckBox>(groupBox, "coinControlFeatures");
    spendZeroConfChange = Make<QCheckBox>(groupBox, "spendZeroConfChange");
    expert->addWidget(coinControlFeatures);
    expert->addWidget(spendZeroConfChange);
    wallet->addWidget(groupBox);
    groupBoxHww = Make<QGroupBox>(tabWallet, "groupBoxHww");
    // This row has no stretch, so the path field takes the width the label leaves, which suits
    // long paths.
    auto* hww = new QHBoxLayout(groupBoxHww);
    externalSignerPathLabel = MakeLabel(groupBoxHww, "externalSignerPathLabel");
    externalSignerPath = Make<QLineEdit>(groupBoxHww, "externalSignerPath");
    hww->addWidget(externalSignerPathLabel);
    hww->addWidget(externalSignerPath);
    wallet->addWidget(groupBoxHww);
    Stretch(wallet);
    // The order of the addTab calls gives Main index 0, Wallet 1, Network 2, Window 3 and Display
    // 4. The dialog's TAB_NETWORK has the value 1, so a Tab value is not a page index, and
    // removing a page shifts those after it. Look a page up with indexOf instead.
    tabWidget->addTab(tabWallet, QString());

    // Network
    tabNetwork = Make<QWidget>(tabWidget, "tabNetwork");
    auto* network = new QVBoxLayout(tabNetwork);
    mapPortUpnp = Make<QCheckBox>(tabNetwork, "mapPortUpnp");
    mapPortNatpmp = Make<QCheckBox>(tabNetwork, "mapPortNatpmp");
    allowIncoming = Make<QCheckBox>(tabNetwork, "allowIncoming");
    connectSocks = Make<QCheckBox>(tabNetwork, "connectSocks");
    network->addWidget(mapPortUpnp);
    network->addWidget(mapPortNatpmp);
    network->addWidget(allowIncoming);
    network->addWidget(connectSocks);
    {
        QHBoxLayout* row = Row(network);
        proxyIpLabel = MakeLabel(tabNetwork, "proxyIpLabel");
        proxyIp = Make<QValidatedLineEdit>(tabNetwork, "proxyIp");
        // The fixed widths, 140 for the address and 55 for the port, only size the fields. They do
        // not limit how much can be typed or which characters are accepted.
        proxyIp->setFixedWidth(140);
        proxyPortLabel = MakeLabel(tabNetwork, "proxyPortLabel");
        proxyPort = Make<QLineEdit>(tabNetwork, "proxyPort");
        proxyPort->setFixedWidth(55);
        row->addWidget(proxyIpLabel);
        row->addWidget(proxyIp);
        row->addWidget(proxyPortLabel);
        row->addWidget(proxyPort);
        Stretch(row);
    }
    {
        QHBoxLayout* row = Row(network);
        proxyActiveNets = MakeLabel(tabNetwork, "proxyActiveNets");
        row->addWidget(proxyActiveNets);
        // Adds one box and its label to the current row. The pointers are taken by reference so
        // that the lambda can fill in the form's members; passing them by value would leave the
        // members unset.
        const auto reach = [&](QCheckBox*& box, const char* box_name, QLabel*& label, const char* label_name) {
            box = Make<QCheckBox>(tabNetwork, box_name);
            // These boxes are indicators. Disabling them stops the user from toggling them, while
            // code can still change their state with setChecked.
            box->setEnabled(false);
            label = MakeLabel(tabNetwork, label_name);
            row->addWidget(box);
            row->addWidget(label);
        };
        reach(proxyReachIPv4, "proxyReachIPv4", proxyReachIPv4Label, "proxyReachIPv4Label");
        reach(proxyReachIPv6, "proxyReachIPv6", proxyReachIPv6Label, "proxyReachIPv6Label");
        reach(proxyReachTor, "proxyReachTor", proxyReachTorLabel, "proxyReachTorLabel");
        Stretch(row);
    }
    connectSocksTor = Make<QCheckBox>(tabNetwork, "connectSocksTor");
    network->addWidget(connectSocksTor);
    {
        QHBoxLayout* row = Row(network);
        // This row repeats the layout of the default proxy row, but its object names must differ,
        // since lookups by name would otherwise be ambiguous.
        proxyIpTorLabel = MakeLabel(tabNetwork, "proxyIpTorLabel");
        proxyIpTor = Make<QValidatedLineEdit>(tabNetwork, "proxyIpTor");
        proxyIpTor->setFixedWidth(140);
        proxyPortTorLabel = MakeLabel(tabNetwork, "proxyPortTorLabel");
        proxyPortTor = Make<QLineEdit>(tabNetwork, "proxyPortTor");
        proxyPortTor->setFixedWidth(55);
        row->addWidget(proxyIpTorLabel);
        row->addWidget(proxyIpTor);
        row->addWidget(proxyPortTorLabel);
        row->addWidget(proxyPortTor);
        Stretch(row);
    }
    Stretch(network);
    tabWidget->addTab(tabNetwork, QString());

    // Window
    tabWindow = Make<QWidget>(tabWidget, "tabWindow");
    auto* window = new QVBoxLayout(tabWindow);
    showTrayIcon = Make<QCheckBox>(tabWindow, "showTrayIcon");
    // The box starts ticked before the slots are connected, so on_showTrayIcon_stateChanged does
    // not run for this call. It also means that loading a stored true changes nothing and emits no
    // signal, while loading false does emit one.
    showTrayIcon->setChecked(true);
    minimizeToTray = Make<QCheckBox>(tabWindow, "minimizeToTray");
    minimizeOnClose = Make<QCheckBox>(tabWindow, "minimizeOnClose");
    window->addWidget(showTrayIcon);
    window->addWidget(minimizeToTray);
    window->addWidget(minimizeOnClose);
    Stretch(window);
    tabWidget->addTab(tabWindow, QString());

    // Display
    tabDisplay = Make<QWidget>(tabWidget, "tabDisplay");
    auto* display = new QVBoxLayout(tabDisplay);
    // Builds a label and combo box row on the display page and stores both in the members passed
    // by reference. No entries are added to the boxes here.
    const auto choice = [&](QLabel*& label, const char* label_name, QValueComboBox*& box, const char* box_name) {
        QHBoxLayout* row = Row(display);
        label = MakeLabel(tabDisplay, label_name);
        box = Make<QValueComboBox>(tabDisplay, box_name);
        row->addWidget(label);
        row->addWidget(box);
        Stretch(row);
    };
    choice(langLabel, "langLabel", lang, "lang");
    choice(themeLabel, "themeLabel", theme, "theme");
    choice(unitLabel, "unitLabel", unit, "unit");
    {
        // Built by hand rather than through the lambda above because it holds a line edit and
        // leaves out the stretch, letting the field use the full width.
        QHBoxLayout* row = Row(display);
        thirdPartyTxUrlsLabel = MakeLabel(tabDisplay, "thirdPartyTxUrlsLabel");
        thirdPartyTxUrls = Make<QLineEdit>(tabDisplay, "thirdPartyTxUrls");
        row->addWidget(thirdPartyTxUrlsLabel);
        row->addWidget(thirdPartyTxUrls);
    }
    font_groupBox = Make<QGroupBox>(tabDisplay, "font_groupBox");
    auto* fonts = new QVBoxLayout(font_groupBox);
    // Builds one font option: the radio button on the left and two sample labels stacked on the
    // right, with the stretch between them.
    const auto font_choice = [&](QRadioButton*& button, const char* button_name, QLabel*& one, const char* one_name,
                                 QLabel*& nine, const char* nine_name) {
        QHBoxLayout* row = Row(fonts);
        // Radio buttons that share a parent exclude one another, so both must be children of
        // font_groupBox. Neither is checked here, so the group has no selection until one is set.
        button = Make<QRadioButton>(font_groupBox, button_name);
        one = MakeLabel(font_groupBox, one_name);
        nine = MakeLabel(font_groupBox, nine_name);
        row->addWidget(button);
        Stretch(row);
        auto* samples = new QVBoxLayout;
        samples->addWidget(one);
        samples->addWidget(nine);
        row->addLayout(samples);
    };
    font_choice(embeddedFont_radioButton, "embeddedFont_radioButton", embeddedFont_label_1, "embeddedFont_label_1",
                embeddedFont_label_9, "embeddedFont_label_9");
    font_line = Make<QFrame>(font_groupBox, "font_line");
    font_line->setFrameShape(QFrame::HLine);
    font_line->setFrameShadow(QFrame::Sunken);
    fonts->addWidget(font_line);
    font_choice(systemFont_radioButton, "systemFont_radioButton", systemFont_label_1, "systemFont_label_1",
                systemFont_label_9, "systemFont_label_9");
    display->addWidget(font_groupBox);
    Stretch(display);
    tabWidget->addTab(tabDisplay, QString());

    verticalLayout->addWidget(tabWidget);

    // Options overridden elsewhere.
    frame = Make<QFrame>(OptionsDialog, "frame");
    auto* overridden = new QVBoxLayout(frame);
    overriddenByCommandLineInfoLabel = MakeLabel(frame, "overriddenByCommandLineInfoLabel");
    overriddenByCommandLineLabel = MakeLabel(frame, "overriddenByCommandLineLabel");
    // The list of overridden options can be longer than the dialog is wide. Wrapping lets it grow
    // downwards instead of forcing the dialog wider.
    overriddenByCommandLineLabel->setWordWrap(true);
    overridden->addWidget(overriddenByCommandLineInfoLabel);
    overridden->addWidget(overriddenByCommandLineLabel);
    verticalLayout->addWidget(frame);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    openZelnoConfButton = Make<QPushButton>(OptionsDialog, "openZelnoConfButton");
    resetButton = Make<QPushButton>(OptionsDialog, "resetButton");
    left->addWidget(openZelnoConfButton);
    left->addWidget(resetButton);
    buttons->addLayout(left);
    // Together with the stretch after statusLabel, this keeps the status text between the left
    // buttons and the OK and Cancel pair, with the spare width shared on both sides.
    Stretch(buttons);
    statusLabel = MakeLabel(OptionsDialog, "statusLabel");
    // Works on a copy of the label's current font, so the family and size stay as they are and
    // just the weight changes.
    QFont bold = statusLabel->font();
    bold.setBold(true);
    statusLabel->setFont(bold);
    statusLabel->setWordWrap(true);
    // A wrapping label can shrink to a very narrow column when it competes with two expanding
    // spacers. The minimum of 200 pixels keeps messages readable.
    statusLabel->setMinimumWidth(200);
    buttons->addWidget(statusLabel);
    Stretch(buttons);
    okButton = Make<QPushButton>(OptionsDialog, "okButton");
    cancelButton = Make<QPushButton>(OptionsDialog, "cancelButton");
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    verticalLayout->addLayout(buttons);
    // Push buttons in a QDialog are auto-default unless told otherwise, so the focused one would
    // become the button that Enter presses. Turning this off keeps Enter from triggering, for
    // example, resetButton merely because it has the focus.
    for (QPushButton* button : {openZelnoConfButton, resetButton, okButton, cancelButton}) button->setAutoDefault(false);
    // Enter now presses OK wherever the focus is, unless the focused widget handles the key
    // itself.
    okButton->setDefault(true);

    // A buddy makes the ampersand in the label's text work: the letter after it is underlined and,
    // pressed with Alt, moves the focus to the field. Without a buddy the label would show the
    // ampersand itself. A new label whose text has a shortcut needs a line here.
    databaseCacheLabel->setBuddy(databaseCache);
    threadsScriptVerifLabel->setBuddy(threadsScriptVerif);
    externalSignerPathLabel->setBuddy(externalSignerPath);
    proxyIpLabel->setBuddy(proxyIp);
    proxyPortLabel->setBuddy(proxyPort);
    proxyIpTorLabel->setBuddy(proxyIpTor);
    proxyPortTorLabel->setBuddy(proxyPortTor);
    langLabel->setBuddy(lang);
    themeLabel->setBuddy(theme);
    unitLabel->setBuddy(unit);
    thirdPartyTxUrlsLabel->setBuddy(thirdPartyTxUrls);

    retranslateUi(OptionsDialog);
    tabWidget->setCurrentIndex(0);
    // Must come after the widgets have been created and named. A slot such as on_okButton_clicked
    // is matched to the clicked signal of the child named okButton. A name that does not match
    // still compiles; it shows up as a Qt warning at run time and a button that does nothing.
    QMetaObject::connectSlotsByName(OptionsDialog);
}

// Can be called again after a language change, but only once setupUi has created the widgets. It
// sets no text on statusLabel or overriddenByCommandLineLabel, so what those show survives another
// call.
void Ui_OptionsDialog::retranslateUi(QDialog* OptionsDialog)
{
    // Translations are looked up by this context and the exact English text, so changing either
    // one loses the existing translation. When none is found, the English text itself is returned.
    const auto tr = [](const char* text) { return QCoreApplication::translate("OptionsDialog", text); };
    OptionsDialog->setWindowTitle(tr("Options"));

    // The %1 here and in several texts below stays in place, as translate does not fill it in.
    // Whoever shows the name must read the text back and apply arg, turning "&Start %1 on system
    // login" into "&Start Name on system login", and repeat that after another call of this
    // method.
    zelnoAtStartup->setText(tr("&Start %1 on system login"));
    zelnoAtStartup->setToolTip(tr("Automatically start %1 after logging in to the system."));
    prune->setText(tr("Prune &block storage to"));
    prune->setToolTip(tr("Enabling pruning significantly reduces the disk space required to store transactions. All "
                         "blocks are still fully validated. Reverting this setting requires re-downloading the entire "
                         "blockchain."));
    pruneSizeUnitLabel->setText(tr("GB"));
    pruneWarning->setText(tr("Reverting this setting requires re-downloading the entire blockchain."));
    databaseCacheLabel->setText(tr("Size of &database cache"));
    databaseCacheUnitLabel->setText(tr("MiB"));
    threadsScriptVerifLabel->setText(tr("Number of script &verification threads"));
    // The negative values described here can be entered only if the spin box has been given a
    // minimum below 0.
    threadsScriptVerif->setToolTip(tr("(0 = auto, <0 = leave that many cores free)"));
    // Finding the page by pointer keeps the title right when pages are moved or removed. For a
    // page no longer in the widget indexOf returns -1, and setTabText ignores that index.
    tabWidget->setTabText(tabWidget->indexOf(tabMain), tr("&Main"));

    groupBox->setTitle(tr("Expert"));
    coinControlFeatures->setText(tr("Enable coin &control features"));
    coinControlFeatures->setToolTip(tr("Whether to show coin control features or not."));
    spendZeroConfChange->setText(tr("&Spend unconfirmed change"));
    spendZeroConfChange->setToolTip(tr("If you disable the spending of unconfirmed change, the change from a "
                                       "transaction cannot be used until that transaction has at least one "
                                       "confirmation. This also affects how your balance is computed."));
    groupBoxHww->setTitle(tr("External Signer (e.g. hardware wallet)"));
    externalSignerPathLabel->setText(tr("&External signer script path"));
    externalSignerPath->setToolTip(tr("Full path to a Zelno Core compatible script (e.g. C:\\Downloads\\signer.exe "
                                      "or /Users/you/Downloads/signer.py). Beware: malware can steal your coins!"));
    tabWidget->setTabText(tabWidget->indexOf(tabWallet), tr("W&allet"));

    mapPortUpnp->setText(tr("Map port using &UPnP"));
    mapPortUpnp->setToolTip(tr("Automatically open the Zelno client port on the router. This only works when your "
                               "router supports UPnP and it is enabled."));
    mapPortNatpmp->setText(tr("Map port using NA&T-PMP"));
    mapPortNatpmp->setToolTip(tr("Automatically open the Zelno client port on the router. This only works when your "
                                 "router supports NAT-PMP and it is enabled. The external port could be random."));
    allowIncoming->setText(tr("Allow incomin&g connections"));
    allowIncoming->setToolTip(tr("Accept connections from outside."));
    connectSocks->setText(tr("&Connect through SOCKS5 proxy (default proxy):"));
    connectSocks->setToolTip(tr("Connect to the Zelno network through a SOCKS5 proxy."));
    // Both proxy rows share these two tips, so each is translated once and the rows cannot drift
    // apart.
    const QString ip_tip = tr("IP address of the proxy (e.g. IPv4: 127.0.0.1 / IPv6: ::1)");
    const QString port_tip = tr("Port of the proxy (e.g. 9050)");
    proxyIpLabel->setText(tr("Proxy &IP:"));
    proxyIp->setToolTip(ip_tip);
    proxyPortLabel->setText(tr("&Port:"));
    proxyPort->setToolTip(port_tip);
    proxyActiveNets->setText(tr("Used for reaching peers via:"));
    const QString reach_tip = tr("Shows if the supplied default SOCKS5 proxy is used to reach peers via this network type.");
    for (QCheckBox* box : {proxyReachIPv4, proxyReachIPv6, proxyReachTor}) box->setToolTip(reach_tip);
    proxyReachIPv4Label->setText(tr("IPv4"));
    proxyReachIPv6Label->setText(tr("IPv6"));
    proxyReachTorLabel->setText(tr("Tor"));
    connectSocksTor->setText(tr("Use separate SOCKS&5 proxy to reach peers via Tor onion services:"));
    connectSocksTor->setToolTip(tr("Connect to the Zelno network through a separate SOCKS5 proxy for Tor onion services."));
    proxyIpTorLabel->setText(tr("Proxy &IP:"));
    proxyIpTor->setToolTip(ip_tip);
    proxyPortTorLabel->setText(tr("&Port:"));
    proxyPortTor->setToolTip(port_tip);
    tabWidget->setTabText(tabWidget->indexOf(tabNetwork), tr("&Network"));

    showTrayIcon->setText(tr("&Show tray icon"));
    showTrayIcon->setToolTip(tr("Show the icon in the system tray."));
    minimizeToTray->setText(tr("&Minimize to the tray instead of the taskbar"));
    minimizeToTray->setToolTip(tr("Show only a tray icon after minimizing the window."));
    minimizeOnClose->setText(tr("M&inimize on close"));
    minimizeOnClose->setToolTip(tr("Minimize instead of exit the application when the window is closed. When this "
                                   "option is enabled, the application will be closed only after selecting Exit in "
                                   "the menu."));
    tabWidget->setTabText(tabWidget->indexOf(tabWindow), tr("&Window"));

    langLabel->setText(tr("User Interface &language:"));
    lang->setToolTip(tr("The user interface language can be set here. This setting will take effect after "
                        "restarting %1."));
    themeLabel->setText(tr("Choose Wallet &Theme:"));
    theme->setToolTip(tr("The Zelno Wallet theme can be set here. This setting will take effect after restarting %1."));
    unitLabel->setText(tr("&Unit to show amounts in:"));
    unit->setToolTip(tr("Choose the default subdivision unit to show in the interface and when sending coins."));
    // The %s is part of the text shown to the user and is not a format argument of this code. It
    // must survive translation unchanged.
    const QString urls_tip = tr("Third party URLs (e.g. a block explorer) that appear in the transactions tab as "
                                "context menu items. %s in the URL is replaced by transaction hash. Multiple URLs are "
                                "separated by vertical bar |.");
    thirdPartyTxUrlsLabel->setText(tr("&Third party transaction URLs"));
    thirdPartyTxUrlsLabel->setToolTip(urls_tip);
    thirdPartyTxUrls->setToolTip(urls_tip);
    // An example of the expected form, shown while the field is empty. It is not a value: text()
    // still returns an empty string.
    thirdPartyTxUrls->setPlaceholderText("https://explorer.example.com/tx/%s");
    font_groupBox->setTitle(tr("Monospaced font in the Overview tab:"));
    embeddedFont_radioButton->setText(tr("embedded \"%1\""));
    systemFont_radioButton->setText(tr("closest matching \"%1\""));
    // The two samples have the same number of characters, 12 before the unit, so in a truly
    // monospaced font the lines end at the same place. Narrow ones against wide nines and zeros
    // make a proportional font easy to spot.
    for (QLabel* label : {embeddedFont_label_1, systemFont_label_1}) label->setText(tr("111.11111111 ZLN"));
    for (QLabel* label : {embeddedFont_label_9, systemFont_label_9}) label->setText(tr("909.09090909 ZLN"));
    tabWidget->setTabText(tabWidget->indexOf(tabDisplay), tr("&Display"));

    // This sets the heading alone; the list under it is left empty for the dialog to fill.
    overriddenByCommandLineInfoLabel->setText(
        tr("Options set in this dialog are overridden by the command line or in the configuration file:"));
    openZelnoConfButton->setText(tr("Open Configuration File"));
    openZelnoConfButton->setToolTip(tr("Open the %1 configuration file from the working directory."));
    resetButton->setText(tr("&Reset Options"));
    resetButton->setToolTip(tr("Reset all client options to default."));
    okButton->setText(tr("&OK"));
    cancelButton->setText(tr("&Cancel"));
}
