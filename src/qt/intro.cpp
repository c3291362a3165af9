/*
 * Lets the user choose a data directory and a prune size, and keeps the labels in step with both.
 * An edited path goes through checkPath to the worker's check, whose finding comes back to
 * setStatus on the GUI thread; that sets the prune box, the free-space text and the OK button. The
 * path and the pending flag are the state shared between the two threads, guarded by the mutex.
 * UpdatePruneLabels computes m_required_space_gb, which UpdateFreeSpaceLabel compares with the
 * space found, so it has to run first. showIfNeeded wraps the dialog in a loop that ends when the
 * directory is accepted or the user cancels.
 */
#include <qt/intro.h>

#include <chainparams.h>
#include <fs.h>
#include <qt/guisetup.h>
#include <qt/guiutil/paths.h>
#include <qt/guiutil/stored.h>
#include <qt/intro/form.h>
#include <qt/packagename.h>
#include <qt/guiutil/windows.h>
#include <util/args.h>
#include <util/fs_helpers.h>

#include <QCheckBox>
#include <QDir>
#include <QIcon>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QThread>

#include <limits>

namespace {

// Decimal, like the sizes the dialog shows. -prune counts in MiB, so GetPruneTargetGB and
// getPruneMiB convert between the two.
constexpr uint64_t GB_BYTES = 1000000000;
constexpr int64_t DEFAULT_PRUNE_TARGET_GB = 2;
/** Free space wanted beyond what the chain needs. */
constexpr uint64_t FREE_SPACE_MARGIN_GB = 10;
/** Block and undo data stored per day, to express the prune target in days. */
constexpr double BLOCK_BYTES_PER_DAY = 324000000;
constexpr int CHAIN_HISTORY_START_YEAR = 2026;

/** The prune target in GB from -prune (a size in MiB; 1 means manual pruning). */
int64_t GetPruneTargetGB()
{
    const int64_t prune_MiB = gArgs.GetArg("-prune", int64_t{0});
    // Pruning off (0) and manual pruning (1) name no size, so the spin box starts from the
    // default.
    if (prune_MiB <= 1) return DEFAULT_PRUNE_TARGET_GB;
    const uint64_t bytes = uint64_t(prune_MiB) * 1024 * 1024;
    // Rounds up: 550 MiB is 576716800 bytes and gives 1 GB, where plain division would give 0,
    // below the spin box's minimum.
    return int((bytes + GB_BYTES - 1) / GB_BYTES);
}

/** A size in whole GB as the chooser writes it; a test network's chain, under
 *  1 GB, is said to be so rather than "0 GB". */
QString SizeText(int64_t gb)
{
    return gb < 1 ? Intro::tr("less than 1 GB") : Intro::tr("%1 GB").arg(gb);
}

} // namespace

FreespaceChecker::FreespaceChecker(Intro* _intro) : intro(_intro) {}

void FreespaceChecker::check()
{
    // Taking the path clears the pending flag, so an edit made from here on queues a further
    // check.
    const QString dataDirStr = intro->getPathToCheck();
    const fs::path dataDir = GUIUtil::qstringToBoostPath(dataDirStr);
    uint64_t freeBytesAvailable = 0;
    int replyStatus = ST_OK;
    QString replyMessage = tr("A new data directory will be created.");

    // The nearest ancestor that exists is where the space is measured.
    fs::path parentDir = dataDir;
    fs::path parentDirOld = fs::path();
    boost::system::error_code ec;
    // With the error_code overload a failed lookup counts as not existing, so the climb goes on
    // instead of throwing outside the try block. If only /data exists, /data/a/b steps to /data/a
    // and then to /data.
    while (parentDir.has_parent_path() && !fs::exists(parentDir, ec)) {
        parentDir = parentDir.parent_path();
        // Stops at a path that is its own parent, which would otherwise be tried for ever.
        if (parentDirOld == parentDir) break;
        parentDirOld = parentDir;
    }

    try {
        // This call and the checks below throw on failure; the handler turns that into ST_ERROR,
        // with the message kept for the user.
        freeBytesAvailable = fs::space(parentDir).available;
        if (fs::exists(dataDir)) {
            if (fs::is_directory(dataDir)) {
                const QString separator = "<code>" + QDir::toNativeSeparators("/") + tr("name") + "</code>";
                replyStatus = ST_OK;
                replyMessage = tr("Directory already exists. Add %1 if you intend to create a new directory here.")
                                   .arg(separator);
            } else {
                replyStatus = ST_ERROR;
                replyMessage = tr("Path already exists, and is not a directory.");
            }
        }
    } catch (const fs::filesystem_error&) {
        replyStatus = ST_ERROR;
        replyMessage = tr("Cannot create data directory here.");
    }
    Q_EMIT reply(replyStatus, replyMessage, freeBytesAvailable);
}

Intro::Intro(QWidget* parent, int64_t blockchain_size_gb, int64_t chain_state_size_gb)
    : QDialog(parent, Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui_Intro>()),
      m_blockchain_size_gb(blockchain_size_gb),
      m_chain_state_size_gb(chain_state_size_gb),
      m_prune_target_gb(GetPruneTargetGB())
{
    ui->setupUi(this);
    GUIUtil::FitDialog(this);
    ui->welcomeLabel->setText(ui->welcomeLabel->text().arg(PACKAGE_NAME));
    ui->storageLabel->setText(ui->storageLabel->text().arg(PACKAGE_NAME));
    // Each arg() fills the lowest-numbered marker left, so the values follow the numbers %1 to %4
    // and not their places in the sentence.
    ui->lblExplanation1->setText(ui->lblExplanation1->text()
                                     .arg(PACKAGE_NAME)
                                     .arg(SizeText(m_blockchain_size_gb))
                                     .arg(CHAIN_HISTORY_START_YEAR)
                                     .arg(tr("Zelno")));
    ui->lblExplanation2->setText(ui->lblExplanation2->text().arg(PACKAGE_NAME));

    // The range comes before setValue, which clamps to it. The minimum of 1 also keeps getPruneMiB
    // from returning 0, its sign for no pruning, while the box is ticked.
    ui->pruneGB->setRange(1, std::numeric_limits<int>::max());
    if (gArgs.GetArg("-prune", int64_t{0}) > 1) {
        // Decided on the command line.
        ui->prune->setChecked(true);
        // A disabled box also tells setStatus to leave the choice alone.
        ui->prune->setEnabled(false);
    }
    ui->pruneGB->setValue(m_prune_target_gb);
    ui->pruneGB->setToolTip(ui->prune->toolTip());
    ui->lblPruneSuffix->setToolTip(ui->prune->toolTip());
    UpdatePruneLabels(ui->prune->isChecked());

    // Connected after the initial values are in place, so setting those runs no handler.
    connect(ui->prune, &QCheckBox::toggled, [this](bool prune_checked) {
        UpdatePruneLabels(prune_checked);
        UpdateFreeSpaceLabel();
    });
    connect(ui->pruneGB, qOverload<int>(&QSpinBox::valueChanged), [this](int prune_GB) {
        m_prune_target_gb = prune_GB;
        UpdatePruneLabels(ui->prune->isChecked());
        UpdateFreeSpaceLabel();
    });

    // Has to run before the first path is set. A requestCheck emitted without a receiver would
    // leave signalled true, and no later edit would ask for a check.
    startThread();
}

Intro::~Intro()
{
    // A check still running completes; its reply dies with the dialog.
    thread->quit();
    // check() uses this dialog's mutex and path, so the members must outlive it; the QThread, a
    // child of the dialog, must also have finished before it is deleted.
    thread->wait();
}

QString Intro::getDataDirectory() { return ui->dataDirectory->text(); }

void Intro::setDataDirectory(const QString& dataDir)
{
    // A text that differs from the present one raises textChanged, which starts the check of the
    // path.
    ui->dataDirectory->setText(dataDir);
    if (dataDir == GUIUtil::getDefaultDataDirectory()) {
        ui->dataDirDefault->setChecked(true);
        ui->dataDirectory->setEnabled(false);
        ui->ellipsisButton->setEnabled(false);
    } else {
        ui->dataDirCustom->setChecked(true);
        ui->dataDirectory->setEnabled(true);
        ui->ellipsisButton->setEnabled(true);
    }
}

int64_t Intro::getPruneMiB() const
{
    if (!ui->prune->isChecked()) return 0;
    // Rounding down here matches the rounding up in GetPruneTargetGB: 2 GB gives 1907 MiB, and
    // 1907 MiB is read back as 2 GB. At the spin box's maximum the product is about 2.1e18, which
    // still fits in 64 bits.
    return int64_t(uint64_t(m_prune_target_gb) * GB_BYTES / (1024 * 1024));
}

bool Intro::showIfNeeded(bool& did_show_intro, int64_t& prune_MiB)
{
    did_show_intro = false;
    QSettings settings;
    // An explicit -datadir settles the matter: the stored directory is neither read nor rewritten.
    if (!gArgs.GetArg("-datadir", "").empty()) return true;

    QString dataDir = GUIUtil::StoredDataDir(settings, GUIUtil::getDefaultDataDirectory());

    boost::system::error_code ec;
    if (!fs::exists(GUIUtil::qstringToBoostPath(dataDir), ec) ||
        gArgs.GetBoolArg("-choosedatadir", DEFAULT_CHOOSE_DATADIR) || settings.value("fReset", false).toBool() ||
        gArgs.GetBoolArg("-resetguisettings", false)) {
        // The chain's sizes are shown; its options' errors go to the caller.
        SelectParams(gArgs.GetChainName());

        // Params() refers to the chain selected just above, so the sizes are those of the network
        // in use.
        Intro intro(nullptr, Params().AssumedBlockchainSize(), Params().AssumedChainStateSize());
        intro.setDataDirectory(dataDir);
        intro.setWindowIcon(QIcon(":icons/zelno"));
        did_show_intro = true;

        // The same dialog is shown again after a failure, so the path and prune choice stay for
        // correction. Cancelling returns before the settings are written.
        while (true) {
            if (!intro.exec()) return false;
            dataDir = intro.getDataDirectory();
            try {
                // The wallets directory is added only when the first call returns true. A
                // filesystem_error from either call leads to the message and another round.
                if (TryCreateDirectories(GUIUtil::qstringToBoostPath(dataDir))) {
                    TryCreateDirectories(GUIUtil::qstringToBoostPath(dataDir) / "wallets");
                }
                break;
            } catch (const fs::filesystem_error&) {
                QMessageBox::critical(nullptr, PACKAGE_NAME,
                                      tr("Error: Specified data directory \"%1\" cannot be created.").arg(dataDir));
            }
        }

        prune_MiB = intro.getPruneMiB();
        // Stored only once the creation step has passed; clearing fReset keeps a reset from asking
        // again at the next start.
        settings.setValue("strDataDir", dataDir);
        settings.setValue("fReset", false);
    }
    // Reached without the dialog too, so a custom directory stored earlier takes effect on later
    // starts.
    if (dataDir != GUIUtil::getDefaultDataDirectory()) {
        gArgs.SoftSetArg("-datadir", GUIUtil::qstringToBoostPath(dataDir).string());
    }
    return true;
}

void Intro::setStatus(int status, const QString& message, quint64 bytesAvailable)
{
    switch (status) {
    case FreespaceChecker::ST_OK:
        ui->errorMessage->setText(message);
        ui->errorMessage->setStyleSheet("");
        break;
    case FreespaceChecker::ST_ERROR:
        ui->errorMessage->setText(tr("Error") + ": " + message);
        ui->errorMessage->setStyleSheet("QLabel { color: #800000 }");
        break;
    }
    if (status == FreespaceChecker::ST_ERROR) {
        ui->freeSpace->setText("");
    } else {
        m_bytes_available = bytesAvailable;
        if (ui->prune->isEnabled()) {
            // Proposes pruning when the full chain would not fit with the margin: with 500 GB of
            // blocks and 10 GB of chain state the box is ticked below 520 GB free.
            ui->prune->setChecked(m_bytes_available <
                                  (m_blockchain_size_gb + m_chain_state_size_gb + FREE_SPACE_MARGIN_GB) * GB_BYTES);
        }
        // Needed even after setChecked, which emits toggled only when the box changes.
        UpdateFreeSpaceLabel();
    }
    // Ends the wait begun in on_dataDirectory_textChanged; after an error OK stays disabled until
    // a later check succeeds.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(status != FreespaceChecker::ST_ERROR);
}

void Intro::UpdateFreeSpaceLabel()
{
    QString freeString = tr("%1 GB of free space available").arg(m_bytes_available / GB_BYTES);
    if (m_bytes_available < uint64_t(m_required_space_gb) * GB_BYTES) {
        freeString += " " + tr("(of %1 GB needed)").arg(m_required_space_gb);
        ui->freeSpace->setStyleSheet("QLabel { color: #800000 }");
    } else if (m_bytes_available / GB_BYTES - uint64_t(m_required_space_gb) > 9) {
        ui->freeSpace->setStyleSheet("");
    } else {
        freeString += " " + tr("(%1 needed for full chain)").arg(SizeText(m_required_space_gb));
        ui->freeSpace->setStyleSheet("QLabel { color: #999900 }");
    }
    ui->freeSpace->setText(freeString + ".");
}

void Intro::on_dataDirectory_textChanged(const QString& dataDirStr)
{
    // OK waits for the check of the new text.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    checkPath(dataDirStr);
}

void Intro::on_ellipsisButton_clicked()
{
    const QString dir = QDir::toNativeSeparators(
        QFileDialog::getExistingDirectory(nullptr, "Choose data directory", ui->dataDirectory->text()));
    // A cancelled chooser returns an empty string and keeps the present path. A chosen one is
    // checked through textChanged like typed text.
    if (!dir.isEmpty()) ui->dataDirectory->setText(dir);
}

// clicked comes from the user and not from setChecked, so the ticking done in setDataDirectory
// does not lead back here.
void Intro::on_dataDirDefault_clicked() { setDataDirectory(GUIUtil::getDefaultDataDirectory()); }

// Keeps the present path as a start for editing, so no new check is requested.
void Intro::on_dataDirCustom_clicked()
{
    ui->dataDirectory->setEnabled(true);
    ui->ellipsisButton->setEnabled(true);
}

void Intro::startThread()
{
    thread = new QThread(this);
    auto* executor = new FreespaceChecker(this);
    executor->moveToThread(thread);
    // With the executor in the other thread both connections are queued: check runs on the worker,
    // and setStatus on the GUI thread, where widgets may be touched.
    connect(executor, &FreespaceChecker::reply, this, &Intro::setStatus);
    connect(this, &Intro::requestCheck, executor, &FreespaceChecker::check);
    // The executor has no parent, since moveToThread forbids one, so the ending thread has to
    // dispose of it.
    connect(thread, &QThread::finished, executor, &QObject::deleteLater);
    thread->start();
}

void Intro::checkPath(const QString& dataDir)
{
    QMutexLocker locker(&mutex);
    pathToCheck = dataDir;
    // While a request is pending only the path is replaced. Emitting under the lock is possible
    // because the call is queued; a direct call to check() would block on this same mutex.
    if (!signalled) {
        signalled = true;
        Q_EMIT requestCheck();
    }
}

QString Intro::getPathToCheck()
{
    QMutexLocker locker(&mutex);
    // The copy and the clearing share one lock. A path stored between them would find signalled
    // still true, request nothing and stay unchecked.
    const QString retval = pathToCheck;
    signalled = false;
    return retval;
}

void Intro::UpdatePruneLabels(bool is_prune_checked)
{
    m_required_space_gb = m_blockchain_size_gb + m_chain_state_size_gb;
    QString storageRequiresMsg =
        tr("At least %1 GB of data will be stored in this directory, and it will grow over time.")
            .arg(m_required_space_gb);
    if (m_required_space_gb < 1) {
        storageRequiresMsg =
            tr("Less than 1 GB of data will be stored in this directory at first, and it will grow over time.");
    }
    // A target above the chain's size saves nothing, so the full size stands. With 500 GB of
    // blocks and 10 GB of state, a target of 2 requires 12 GB and a target of 600 still 510 GB.
    if (is_prune_checked && m_prune_target_gb <= m_blockchain_size_gb) {
        m_required_space_gb = m_prune_target_gb + m_chain_state_size_gb;
        storageRequiresMsg =
            tr("Approximately %1 GB of data will be stored in this directory.").arg(m_required_space_gb);
    }
    ui->lblExplanation3->setVisible(is_prune_checked);
    ui->pruneGB->setEnabled(is_prune_checked);
    // Truncated to whole days: 2 GB divided by 324000000 bytes is 6.17, shown as 6. The number
    // passed to tr() replaces %n and selects the plural form.
    const int expected_backup_days = int(m_prune_target_gb * double(GB_BYTES) / BLOCK_BYTES_PER_DAY);
    ui->lblPruneSuffix->setText(tr("(sufficient to restore backups %n day(s) old)", "", expected_backup_days));
    ui->sizeWarningLabel->setText(tr("%1 will download and store a copy of the Zelno blockchain.").arg(PACKAGE_NAME) +
                                  " " + storageRequiresMsg + " " +
                                  tr("The wallet will also be stored in this directory."));
    // The wrapped texts' full height (Qt's own adjustment stops at two thirds of the screen).
    GUIUtil::SizeToContentOnScreen(this);
}
