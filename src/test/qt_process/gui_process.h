#ifndef ZELNO_TEST_QT_PROCESS_GUI_PROCESS_H
#define ZELNO_TEST_QT_PROCESS_GUI_PROCESS_H

// Runs the GUI program's start-up function in this process, the way zelno-qt
// runs it, and watches what it shows: every message box and dialog is recorded
// (title and text) and answered with the button the case names, as a user
// would; the main window, once shown, gets the case's action. A case changes the
// process for good (options, the node's one start), so each runs alone in a fresh
// process of this binary: ZELNO_GUI_CASE() re-runs it there and takes its verdict.

#include <test/lib/paths.h>

#include <QMessageBox>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class ZelnoGUI;

namespace gui_process {

/** One box or dialog as it was shown. */
struct Shown {
    QString kind; // "box" or the dialog's class name
    QString title;
    QString text;
};

/** What the watcher does during one run. */
struct Script {
    /** The button pressed on a box when the box has it; else its first button. */
    QMessageBox::StandardButton box_answer{QMessageBox::Ok};
    /** Done with a dialog other than a box; the default presses Cancel or Ok. */
    std::function<void(QWidget*)> on_dialog;
    /** Done once the main window is shown. */
    std::function<void(ZelnoGUI*)> on_window;
};

/** True in the process that runs the case; false in the one that started it. */
bool InCaseProcess();

/** The case's scratch space: HOME, the GUI settings and the data directory. */
class CaseDirs
{
public:
    CaseDirs();
    std::filesystem::path home() const { return m_dir.path() / "home"; }
    std::filesystem::path datadir() const { return m_dir.path() / "data"; }
    std::filesystem::path netdir() const { return datadir() / "regtest"; }

private:
    test::TempDir m_dir;
};

/** GuiMain over "zelno-qt" + args; what was shown goes to shown. */
int RunGui(const std::vector<std::string>& args, const Script& script, std::vector<Shown>& shown);

/** The options of a regtest node on 127.0.0.1 that dials nobody, on datadir. */
std::vector<std::string> NodeArgs(const std::filesystem::path& datadir);

/** Whether the splash screen was seen during the last run. */
bool SplashSeen();

/** Re-runs the current test in a fresh process; its verdict becomes this one's. */
void RunInOwnProcess();

} // namespace gui_process

#define ZELNO_GUI_CASE()                                                                                               \
    do {                                                                                                             \
        if (!gui_process::InCaseProcess()) {                                                                         \
            gui_process::RunInOwnProcess();                                                                          \
            return;                                                                                                  \
        }                                                                                                            \
    } while (0)

#endif // ZELNO_TEST_QT_PROCESS_GUI_PROCESS_H
