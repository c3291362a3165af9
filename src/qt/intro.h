#ifndef ZELNO_QT_INTRO_H
#define ZELNO_QT_INTRO_H

// The data-directory chooser shown before the node starts (first run, a stored
// directory that vanished, -choosedatadir or a reset of the GUI settings), with a
// free-space report against what the chain needs and the pruning choice. The
// free space is measured on a worker thread, so a slow drive never blocks typing;
// check requests coalesce, so however fast the user types at most one is queued
// and it checks the newest path.

#include <QDialog>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <memory>

class QThread;

struct Ui_Intro;

class Intro : public QDialog
{
    Q_OBJECT

public:
    /** Sizes in GB (decimal). */
    explicit Intro(QWidget* parent = nullptr, int64_t blockchain_size_gb = 0, int64_t chain_state_size_gb = 0);
    ~Intro() override;

    QString getDataDirectory();
    void setDataDirectory(const QString& dataDir);
    /** 0 without pruning, else the target in MiB (rounded down). */
    int64_t getPruneMiB() const;

    /** Asks for the data directory when it is needed, then soft-sets -datadir to a
     *  choice other than the default. False when the program should end: the user
     *  cancelled, or the chain options cannot be read (reported through InitError
     *  first). did_show_intro is always written; prune_MiB only when the dialog
     *  was accepted. */
    static bool showIfNeeded(bool& did_show_intro, int64_t& prune_MiB);

    /** The form, for tests. */
    const Ui_Intro& form() const { return *ui; }

    /** Under the mutex: the newest path, and clears the pending flag. */
    QString getPathToCheck();

Q_SIGNALS:
    void requestCheck();

public Q_SLOTS:
    void setStatus(int status, const QString& message, quint64 bytesAvailable);

private Q_SLOTS:
    void on_dataDirectory_textChanged(const QString& arg1);
    void on_ellipsisButton_clicked();
    void on_dataDirDefault_clicked();
    void on_dataDirCustom_clicked();

private:
    void startThread();
    void checkPath(const QString& dataDir);
    void UpdatePruneLabels(bool is_prune_checked);
    void UpdateFreeSpaceLabel();

    const std::unique_ptr<Ui_Intro> ui;
    QThread* thread{nullptr};
    QMutex mutex;
    bool signalled{false};
    QString pathToCheck;
    const int64_t m_blockchain_size_gb;
    const int64_t m_chain_state_size_gb;
    int64_t m_required_space_gb{0};
    uint64_t m_bytes_available{0};
    int64_t m_prune_target_gb;
};

/** Measures, on the chooser's worker thread, the free space for the newest path. */
class FreespaceChecker : public QObject
{
    Q_OBJECT

public:
    explicit FreespaceChecker(Intro* intro);

    enum Status { ST_OK, ST_ERROR };

public Q_SLOTS:
    void check();

Q_SIGNALS:
    void reply(int status, const QString& message, quint64 available);

private:
    Intro* intro;
};

#endif // ZELNO_QT_INTRO_H
