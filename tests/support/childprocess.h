#pragma once

// A process that a test starts and that must not outlive it: the kernel ends it when the test's process ends,
// whatever the way (a failed check, QtTest's function time-out, a fatal message, a signal, a kill). What it
// starts in turn is ended by the test runner's sweep (run-qtest.sh), which finds it by the run's tag.
#include <QProcess>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

class ChildProcess : public QProcess {
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the request above was made.
        if (::getppid() != m_parent)
            ::_exit(127);
    }

private:
    const pid_t m_parent = ::getpid();
};
