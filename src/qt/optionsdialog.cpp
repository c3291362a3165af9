/*
 * Binds the form's controls to the rows of OptionsModel and guards what may be saved. The
 * constructor prepares the controls and their connections, then setModel attaches the model, lets
 * the mapper fill the controls and connects the restart notices last. Edits stay in the controls
 * until OK submits them through the mapper; Cancel leaves the model as it was. The proxy fields
 * share one check, updateProxyValidationState, which sets the OK button and the status label. That
 * label also carries the restart notices, so clearStatusLabel brings the lasting one back while
 * the model still needs a restart.
 */
#include <qt/optionsdialog.h>

#include <interfaces/node.h>
#include <netbase.h>
#include <qt/guiutil.h>
#include <qt/guiutil/filters.h>
#include <qt/guiutil/system.h>
#include <qt/guiutil/windows.h>
#include <qt/optionsdialog/form.h>
#include <qt/optionsmodel.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/qvaluecombobox.h>
#include <qt/zelnounits.h>
#include <util/system.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDataWidgetMapper>
#include <QDir>
#include <QFontInfo>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

#include <chrono>
#include <limits>

using namespace std::chrono_literals;

namespace {
const char* const PRODUCT_NAME = "Zelno Core";
const char* const RED_STYLE = "QLabel { color: red; }";
} // namespace

ProxyAddressValidator::ProxyAddressValidator(QObject* parent) : QValidator(parent) {}

// Builds a proxy from the text as it stands and asks whether it is valid. The answer is Acceptable
// or Invalid, with no Intermediate for half-typed input. The separate port field has no say here;
// updateProxyValidationState checks it.
QValidator::State ProxyAddressValidator::validate(QString& input, int&) const
{
    const CService service = LookupNumeric(input.toStdString(), DEFAULT_GUI_PROXY_PORT, g_dns_lookup);
    const proxyType proxy(service, true);
    return proxy.IsValid() ? QValidator::Acceptable : QValidator::Invalid;
}

OptionsDialog::OptionsDialog(QWidget* parent, bool walletsEnabled)
    : QDialog(parent, GUIUtil::dialog_flags), ui(new Ui::OptionsDialog)
{
    ui->setupUi(this);
    GUIUtil::FitDialog(this);

    ui->databaseCache->setRange(MIN_GUI_DB_CACHE, MAX_GUI_DB_CACHE);
    // A machine with 8 cores gets a range of -8 to 15.
    ui->threadsScriptVerif->setRange(-GetNumCores(), 15);

    ui->pruneWarning->setVisible(false);
    ui->pruneWarning->setStyleSheet(RED_STYLE);
    ui->pruneSize->setEnabled(false);
    // toggled is also emitted when the mapper sets the box, so a stored tick enables the size
    // field as well; clicked would come from the user alone.
    connect(ui->prune, &QCheckBox::toggled, ui->pruneSize, &QWidget::setEnabled);

    // Port mapping follows the saved choice at once.
    connect(this, &QDialog::accepted, this, [this] {
        // The choices are read from QSettings, not from the boxes, so they must be submitted
        // before accepted is emitted; on_okButton_clicked keeps that order. model must be set by
        // then.
        QSettings settings;
        model->node().mapPort(settings.value("fUseUPnP", false).toBool(), settings.value("fUseNatpmp", false).toBool());
    });

    ui->proxyIp->setEnabled(false);
    ui->proxyPort->setEnabled(false);
    ui->proxyPort->setValidator(new QIntValidator(1, 65535, this));
    ui->proxyIpTor->setEnabled(false);
    ui->proxyPortTor->setEnabled(false);
    ui->proxyPortTor->setValidator(new QIntValidator(1, 65535, this));

    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyIp, &QValidatedLineEdit::setEnabled);
    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyPort, &QWidget::setEnabled);
    // Connected after the two enabling slots, because Qt calls slots in the order of connection
    // and the check looks at whether the fields are enabled.
    connect(ui->connectSocks, &QCheckBox::toggled, this, &OptionsDialog::updateProxyValidationState);
    connect(ui->connectSocksTor, &QCheckBox::toggled, ui->proxyIpTor, &QValidatedLineEdit::setEnabled);
    connect(ui->connectSocksTor, &QCheckBox::toggled, ui->proxyPortTor, &QWidget::setEnabled);
    connect(ui->connectSocksTor, &QCheckBox::toggled, this, &OptionsDialog::updateProxyValidationState);

    if (!walletsEnabled) {
        // removeTab takes the page out of the tabs without deleting it, so setMapper can still map
        // its controls.
        ui->tabWidget->removeTab(ui->tabWidget->indexOf(ui->tabWallet));
        ui->thirdPartyTxUrlsLabel->setVisible(false);
        ui->thirdPartyTxUrls->setVisible(false);
    }

    // The stored default (no theme chosen) is shown as such, as the language's is.
    ui->theme->addItem(QString("(") + tr("default") + QString(")"), QVariant(""));
    ui->theme->addItem(QString("Zelno Black"), QVariant("black"));
    ui->theme->addItem(QString("Zelno Blue"), QVariant("blue"));
    ui->theme->addItem(QString("Zelno White"), QVariant("white"));

    ui->zelnoAtStartup->setToolTip(ui->zelnoAtStartup->toolTip().arg(PRODUCT_NAME));
    ui->zelnoAtStartup->setText(ui->zelnoAtStartup->text().arg(PRODUCT_NAME));
    ui->openZelnoConfButton->setToolTip(ui->openZelnoConfButton->toolTip().arg(PRODUCT_NAME));
    ui->lang->setToolTip(ui->lang->toolTip().arg(PRODUCT_NAME));
    ui->theme->setToolTip(ui->theme->toolTip().arg(PRODUCT_NAME));

    ui->lang->addItem(QString("(") + tr("default") + QString(")"), QVariant(""));
    const QStringList translations =
        QDir(":translations").entryList(QDir::NoFilter, QDir::Name | QDir::IgnoreCase);
    for (const QString& langStr : translations) {
        const QLocale locale(langStr);
        // "pt_BR" is listed with its language and country, a plain "pt" with the language alone;
        // the code itself is the item's data either way.
        if (langStr.contains("_")) {
            ui->lang->addItem(locale.nativeLanguageName() + QString(" - ") + locale.nativeCountryName() +
                                  QString(" (") + langStr + QString(")"),
                              QVariant(langStr));
        } else {
            ui->lang->addItem(locale.nativeLanguageName() + QString(" (") + langStr + QString(")"), QVariant(langStr));
        }
    }
    ui->unit->setModel(new ZelnoUnits(this));

    mapper = new QDataWidgetMapper(this);
    // Manual submission keeps edits out of the model until OK, which is what lets Cancel drop
    // them.
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    // Vertical makes the mapped sections rows of the model, one option a row, rather than columns.
    mapper->setOrientation(Qt::Vertical);
    auto* delegate = new GUIUtil::ItemDelegate(mapper);
    // The delegate sees the keys pressed in mapped fields, so its Escape signal is tied to reject
    // to let that key close the dialog from there too.
    connect(delegate, &GUIUtil::ItemDelegate::keyEscapePressed, this, &OptionsDialog::reject);
    mapper->setItemDelegate(delegate);

    ui->proxyIp->setCheckValidator(new ProxyAddressValidator(this));
    ui->proxyIpTor->setCheckValidator(new ProxyAddressValidator(this));
    connect(ui->proxyIp, &QValidatedLineEdit::validationDidChange, this, &OptionsDialog::updateProxyValidationState);
    connect(ui->proxyIpTor, &QValidatedLineEdit::validationDidChange, this, &OptionsDialog::updateProxyValidationState);
    connect(ui->proxyPort, &QLineEdit::textChanged, this, &OptionsDialog::updateProxyValidationState);
    connect(ui->proxyPortTor, &QLineEdit::textChanged, this, &OptionsDialog::updateProxyValidationState);

    // setMapper makes the same test and leaves both boxes unmapped, so unticking them here does
    // not overwrite the stored choices.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        ui->showTrayIcon->setChecked(false);
        ui->showTrayIcon->setEnabled(false);
        ui->minimizeToTray->setChecked(false);
        ui->minimizeToTray->setEnabled(false);
    }

    QFont embedded_font = GUIUtil::fixedPitchFont(true);
    ui->embeddedFont_radioButton->setText(ui->embeddedFont_radioButton->text().arg(QFontInfo(embedded_font).family()));
    embedded_font.setWeight(QFont::Bold);
    ui->embeddedFont_label_1->setFont(embedded_font);
    ui->embeddedFont_label_9->setFont(embedded_font);

    QFont system_font = GUIUtil::fixedPitchFont(false);
    ui->systemFont_radioButton->setText(ui->systemFont_radioButton->text().arg(QFontInfo(system_font).family()));
    system_font.setWeight(QFont::Bold);
    ui->systemFont_label_1->setFont(system_font);
    ui->systemFont_label_9->setFont(system_font);
    // The two buttons exclude each other: the option checks the embedded one.
    ui->systemFont_radioButton->setChecked(true);

    GUIUtil::handleCloseWindowShortcut(this);
}

OptionsDialog::~OptionsDialog() { delete ui; }

// Call it once: a second call would add the connections at the end again. A null model skips the
// filling but still makes those connections.
void OptionsDialog::setModel(OptionsModel* _model)
{
    this->model = _model;

    if (_model) {
        if (_model->isRestartRequired()) showRestartWarning(true);

        // Set before the mapper fills the box, because a spin box clamps to its range and would
        // cut a stored size outside it.
        ui->pruneSize->setRange(1, std::numeric_limits<int>::max());

        const QString overridden = _model->getOverriddenByCommandLine();
        ui->overriddenByCommandLineLabel->setText(overridden.isEmpty() ? tr("none") : overridden);

        // Setting the model clears existing mappings, so they are made after it; toFirst then
        // copies the stored values into the controls.
        mapper->setModel(_model);
        setMapper();
        mapper->toFirst();

        // Reads the proxy fields, so it has to wait until they are filled.
        updateDefaultProxyNets();
    }

    // Connected only now, so that filling the controls raises no notice.
    connect(ui->prune, &QCheckBox::clicked, this, &OptionsDialog::showRestartWarning);
    connect(ui->prune, &QCheckBox::clicked, this, &OptionsDialog::togglePruneWarning);
    // A clicked box passes its new state as fPersistent, and this helper treats numbers alike: 4
    // shows the lasting notice, 0 the one that goes after ten seconds.
    const auto non_zero = [this](int value) { showRestartWarning(value != 0); };
    connect(ui->pruneSize, qOverload<int>(&QSpinBox::valueChanged), this, non_zero);
    connect(ui->databaseCache, qOverload<int>(&QSpinBox::valueChanged), this, non_zero);
    connect(ui->externalSignerPath, &QLineEdit::textChanged, this, [this] { showRestartWarning(); });
    connect(ui->threadsScriptVerif, qOverload<int>(&QSpinBox::valueChanged), this, non_zero);
    connect(ui->spendZeroConfChange, &QCheckBox::clicked, this, &OptionsDialog::showRestartWarning);
    connect(ui->allowIncoming, &QCheckBox::clicked, this, &OptionsDialog::showRestartWarning);
    connect(ui->connectSocks, &QCheckBox::clicked, this, &OptionsDialog::showRestartWarning);
    connect(ui->connectSocksTor, &QCheckBox::clicked, this, &OptionsDialog::showRestartWarning);
    connect(ui->lang, &QValueComboBox::valueChanged, this, [this] { showRestartWarning(); });
    connect(ui->thirdPartyTxUrls, &QLineEdit::textChanged, this, [this] { showRestartWarning(); });
}

void OptionsDialog::setCurrentTab(OptionsDialog::Tab tab)
{
    QWidget* tab_widget = nullptr;
    if (tab == OptionsDialog::Tab::TAB_NETWORK) tab_widget = ui->tabNetwork;
    if (tab == OptionsDialog::Tab::TAB_MAIN) tab_widget = ui->tabMain;
    if (tab_widget && ui->tabWidget->currentWidget() != tab_widget) ui->tabWidget->setCurrentWidget(tab_widget);
}

void OptionsDialog::setMapper()
{
    // In filling order: a box that enables other controls comes before them.
    mapper->addMapping(ui->zelnoAtStartup, OptionsModel::StartOnSystemStartup);
    mapper->addMapping(ui->threadsScriptVerif, OptionsModel::ThreadsScriptVerif);
    mapper->addMapping(ui->databaseCache, OptionsModel::DatabaseCache);
    mapper->addMapping(ui->prune, OptionsModel::Prune);
    mapper->addMapping(ui->pruneSize, OptionsModel::PruneSize);

    mapper->addMapping(ui->spendZeroConfChange, OptionsModel::SpendZeroConfChange);
    mapper->addMapping(ui->coinControlFeatures, OptionsModel::CoinControlFeatures);
    mapper->addMapping(ui->externalSignerPath, OptionsModel::ExternalSignerPath);

    mapper->addMapping(ui->mapPortUpnp, OptionsModel::UseUPnP);
    mapper->addMapping(ui->mapPortNatpmp, OptionsModel::UseNatpmp);
    mapper->addMapping(ui->allowIncoming, OptionsModel::Listen);

    mapper->addMapping(ui->connectSocks, OptionsModel::UseProxy);
    mapper->addMapping(ui->proxyIp, OptionsModel::ProxyIP);
    mapper->addMapping(ui->proxyPort, OptionsModel::ProxyPort);
    mapper->addMapping(ui->connectSocksTor, OptionsModel::UseSeparateProxyTor);
    mapper->addMapping(ui->proxyIpTor, OptionsModel::SeparateProxyTorIP);
    mapper->addMapping(ui->proxyPortTor, OptionsModel::SeparateProxyTorPort);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        mapper->addMapping(ui->showTrayIcon, OptionsModel::ShowTrayIcon);
        mapper->addMapping(ui->minimizeToTray, OptionsModel::MinimizeToTray);
    }
    mapper->addMapping(ui->minimizeOnClose, OptionsModel::MinimizeOnClose);

    mapper->addMapping(ui->theme, OptionsModel::Theme);
    mapper->addMapping(ui->lang, OptionsModel::Language);
    mapper->addMapping(ui->unit, OptionsModel::DisplayUnit);
    mapper->addMapping(ui->thirdPartyTxUrls, OptionsModel::ThirdPartyTxUrls);
    // One button of the pair is mapped; a stored false leaves the other one checked, as the
    // constructor set it.
    mapper->addMapping(ui->embeddedFont_radioButton, OptionsModel::UseEmbeddedMonospacedFont);
}

void OptionsDialog::setOkButtonState(bool fState) { ui->okButton->setEnabled(fState); }

void OptionsDialog::on_resetButton_clicked()
{
    if (!model) return;
    const QMessageBox::StandardButton btnRetVal = QMessageBox::question(
        this, tr("Confirm options reset"),
        tr("Client restart required to activate changes.") + "<br><br>" +
            tr("Client will be shut down. Do you want to proceed?"),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    // Cancel is the default button and also the answer when the box is closed with Escape, so
    // neither Enter nor Escape alone resets the options.
    if (btnRetVal == QMessageBox::Cancel) return;
    model->Reset();
    QCoreApplication::quit();
}

void OptionsDialog::on_openZelnoConfButton_clicked()
{
    QMessageBox::information(this, tr("Configuration options"),
                             tr("The configuration file is used to specify advanced user options which override GUI "
                                "settings. Additionally, any command-line options will override this configuration "
                                "file."),
                             QMessageBox::Ok);
    if (!GUIUtil::openZelnoConf()) {
        QMessageBox::critical(this, tr("Error"), tr("The configuration file could not be opened."), QMessageBox::Ok);
    }
}

void OptionsDialog::on_okButton_clicked()
{
    // submit writes the controls to the model before accept emits accepted, whose handler maps
    // ports from the saved settings. The proxy marks are refreshed last, from what the node then
    // reports.
    mapper->submit();
    accept();
    updateDefaultProxyNets();
}

void OptionsDialog::on_cancelButton_clicked() { reject(); }

// Minimizing to the tray needs the tray icon, so giving up the icon also unticks it, and OK then
// saves it as off. Ticking the icon again enables the box but does not bring its tick back.
void OptionsDialog::on_showTrayIcon_stateChanged(int state)
{
    if (state == Qt::Checked) {
        ui->minimizeToTray->setEnabled(true);
    } else {
        ui->minimizeToTray->setChecked(false);
        ui->minimizeToTray->setEnabled(false);
    }
}

// Flips on each click and ignores the argument. The warning starts hidden, so the first click
// shows it and a second, which restores the box's old state, hides it.
void OptionsDialog::togglePruneWarning(bool) { ui->pruneWarning->setVisible(!ui->pruneWarning->isVisible()); }

void OptionsDialog::showRestartWarning(bool fPersistent)
{
    ui->statusLabel->setStyleSheet(RED_STYLE);
    if (fPersistent) {
        ui->statusLabel->setText(tr("Client restart required to activate changes."));
    } else {
        ui->statusLabel->setText(tr("This change would require a client restart."));
        // One timer a notice, as each notice's ten seconds run on their own; the
        // dialog as parent, so the timer goes with it, and named, so that a test
        // can see its interval and fire it.
        auto* timer = new QTimer(this);
        timer->setObjectName("statusClearTimer");
        timer->setSingleShot(true);
        timer->setTimerType(Qt::CoarseTimer);
        connect(timer, &QTimer::timeout, this, &OptionsDialog::clearStatusLabel);
        // The timer deletes itself once it has fired, so timers of past notices do not pile up
        // while the dialog lives.
        connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
        timer->start(10s);
    }
}

// Clears whatever the label holds, a proxy error included, then announces again a restart the
// model still needs. model can be null here, as the proxy slots are connected before setModel
// runs.
void OptionsDialog::clearStatusLabel()
{
    ui->statusLabel->clear();
    if (model && model->isRestartRequired()) showRestartWarning(true);
}

// Runs when a proxy box is toggled or one of the four proxy fields changes, also while the mapper
// fills them. OK is enabled when both addresses and both ports pass.
void OptionsDialog::updateProxyValidationState()
{
    // With its box ticked an empty address would be stored as ":port" and read
    // back as the default: it counts as invalid.
    const auto address_ok = [](QValidatedLineEdit* field) {
        return field->isValid() && !(field->isEnabled() && field->text().isEmpty());
    };
    // The port validator lets an unfinished 65536 stand: only 1 to 65535 passes.
    const auto port_ok = [](QLineEdit* field) {
        // A disabled port field passes whatever it holds, as its proxy is switched off.
        return !field->isEnabled() || (field->hasAcceptableInput() && field->text().toInt() > 0);
    };
    if (address_ok(ui->proxyIp) && port_ok(ui->proxyPort) && port_ok(ui->proxyPortTor)) {
        setOkButtonState(address_ok(ui->proxyIpTor));
        clearStatusLabel();
    } else {
        setOkButtonState(false);
        ui->statusLabel->setStyleSheet(RED_STYLE);
        ui->statusLabel->setText(tr("The supplied proxy address is invalid."));
    }
}

// Ticks the networks whose proxy in the node equals the address and port now in the fields,
// compared as text. It needs a model, as the node is reached through it.
void OptionsDialog::updateDefaultProxyNets()
{
    const std::string configured = (ui->proxyIp->text() + QString(":") + ui->proxyPort->text()).toStdString();
    const auto reaches = [&](Network net) {
        // A new object for each network, so that one without a proxy is not compared with the
        // result of the one before.
        proxyType proxy;
        model->node().getProxy(net, proxy);
        return proxy.m_address.ToStringIP() + ":" + proxy.m_address.ToStringPort() == configured;
    };
    ui->proxyReachIPv4->setChecked(reaches(NET_IPV4));
    ui->proxyReachIPv6->setChecked(reaches(NET_IPV6));
    ui->proxyReachTor->setChecked(reaches(NET_ONION));
}
