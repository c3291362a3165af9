#ifndef ZELNO_TEST_QT_TIED_PROCESS_H
#define ZELNO_TEST_QT_TIED_PROCESS_H

// A QProcess whose program dies with the test process (test/lib/tied_children.h):
// SIGKILL when the thread that started it ends, and killed and reaped first when
// a sanitizer ends the test process.

#include <test/lib/tied_children.h>

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace qt_tests {

class TiedProcess : public QProcess
{
public:
    TiedProcess()
    {
        connect(this, &QProcess::started, this, [this] { test::KillWhenSanitizerEnds(static_cast<pid_t>(processId())); });
    }

protected:
    /** In the child, between fork and exec. */
    void setupChildProcess() override
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test process ended before the line above: nobody is left to kill us.
        if (::getppid() != m_parent) ::_exit(127);
    }

private:
    const pid_t m_parent{::getpid()};
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_TIED_PROCESS_H
