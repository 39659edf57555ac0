#pragma once

// The real program under a private X server for a test, driven as a user drives it.
#include "support/childprocess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

// The limits of the waits of tests that drive the real program, never expectations of speed: each wait ends as
// soon as its event comes, and a busy two-core machine, Wine or the sanitizer build may take many times as long
// as a quiet one.
constexpr int startLimitMs = 180000; // from the start to the program's first window or box
constexpr int eventLimitMs = 120000; // any other event

// Waits until condition() holds, handling events meanwhile; false after timeoutMs.
template <typename Condition> bool waitUntil(Condition condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}

// A private X server (Xvfb) on a display number of its own, claimed by a lock file in /tmp, so parallel tests
// never share one. The destructor stops it.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool isReady() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; } // ":N"
    QString error() const { return m_error; } // why it is not ready

private:
    ChildProcess m_server;
    QString m_display;
    QString m_error;
    QString m_lockFile; // claims the display's number
};

// The real program as a child process on a virtual display, driven like a user would: windows are found by
// title and answered with keys through xdotool, and closed as a window manager's close button does (wmclose).
//
// start() runs the binary named by FEROLUX_BINARY with this process's environment (so FEROLUX_ROOT and
// XDG_CONFIG_HOME set by TestEnvironment), the display's DISPLAY and without QT_QPA_PLATFORM, so its windows
// are real X windows. Title patterns are POSIX extended regular expressions, as xdotool matches them; use
// exactTitlePattern() for a whole, literal title. The destructor kills the program if it still runs.
class RealProgram {
public:
    explicit RealProgram(const QString& display);
    ~RealProgram();
    RealProgram(const RealProgram&) = delete;
    RealProgram& operator=(const RealProgram&) = delete;

    // Extra variables override the inherited ones. Returns false when the program did not start.
    bool start(const QString& workingDirectory = QString(), const QProcessEnvironment& extra = {},
        const QStringList& arguments = {});
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForExit(int timeoutMs); // handles events meanwhile
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    qint64 pid() const { return m_process.processId(); }
    QByteArray output(); // standard output and error so far
    void kill();

    // Ids of this program's visible windows whose title matches, now; none once it has ended.
    QStringList windows(const QString& titlePattern) const;
    // Ids of every client's visible windows on the display whose title matches, now.
    QStringList displayWindows(const QString& titlePattern) const;
    // Waits for one of this program's windows while it runs; its id, or empty when none came.
    QString waitForWindow(const QString& titlePattern, int timeoutMs) const;
    QString windowTitle(const QString& windowId) const;
    QStringList windowTitles() const; // of this program's visible windows
    // The titles of the program's visible windows and its output so far, for failure messages.
    QByteArray describe();

    // Gives the window the keyboard focus and types the key (an xdotool key name such as "Return").
    bool pressKey(const QString& windowId, const QString& key) const;
    // Clicks the left mouse button at (x, y) of the window, in the window's own pixels: the pointer's move and
    // the press go to the server in one connection, in that order, so the press lands where the pointer went.
    bool click(const QString& windowId, int x, int y) const;
    // Clicks there until done() holds, or timeoutMs has passed: a click that a busy program has not answered
    // within a long while (a window mapped but not yet taking input) is made again while the window is there.
    template <typename Done> bool clickUntil(const QString& windowId, int x, int y, Done done, int timeoutMs) const
    {
        constexpr int retryMs = 20000;
        QDeadlineTimer deadline(timeoutMs);
        do {
            if (!windows(QStringLiteral(".*")).contains(windowId) || !click(windowId, x, y))
                return done();
            if (waitUntil(done, int(qMin<qint64>(retryMs, qMax<qint64>(deadline.remainingTime(), 0)))))
                return true;
        } while (!deadline.hasExpired());
        return false;
    }
    // Waits for such a window and presses Return in it (the OK of a message box) until it has gone.
    bool answerBox(const QString& titlePattern, int timeoutMs) const;
    // Sends the window WM_DELETE_WINDOW, so the program runs its own close handling.
    bool closeWindow(const QString& windowId) const;

private:
    QByteArray runXdotool(const QStringList& arguments, int* exitCode = nullptr) const;

    QString m_display;
    ChildProcess m_process;
    QByteArray m_output;
};

// A picture of one window of the display, taken from the X server as a person would see it (ImageMagick's
// import); a null image when it could not be taken.
QImage windowPicture(const QString& display, const QString& window);

// A title as a pattern for RealProgram: the whole title, every character literal.
QString exactTitlePattern(const QString& title);
