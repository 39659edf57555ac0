#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

// A private X server (Xvfb) on a display number of its own choosing.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    bool isReady() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; } // ":N"

private:
    QProcess m_xvfb;
    QString m_display;
};

// One running vendor-sim, with its request log (stderr, --verbose).
class VendorSimProcess {
public:
    explicit VendorSimProcess(const QStringList& arguments);
    ~VendorSimProcess();
    bool isReady() const { return m_port > 0; }
    int port() const { return m_port; }
    int probePort() const { return m_probePort; }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QStringList requestLog(); // one entry per request so far

private:
    QProcess m_process;
    QByteArray m_log;
    int m_port = -1;
    int m_probePort = -1;
};

// The real program on a virtual display, driven through xdotool and wmclose like a user would.
class RealProgramDriver {
public:
    explicit RealProgramDriver(const QString& display);
    ~RealProgramDriver(); // kills the program if it still runs

    // Starts the binary named by FEROLUX_BINARY with `environment` (DISPLAY is set, QT_QPA_PLATFORM removed).
    bool start(QProcessEnvironment environment, const QString& workingDirectory = QString());
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForExit(int ms);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QByteArray output(); // stdout and stderr so far

    // Visible windows of the program whose title matches the regular expression.
    QStringList windows(const QString& titlePattern) const;
    // Waits for such a window while the program runs; returns its id or an empty string.
    QString waitForWindow(const QString& titlePattern, int ms) const;
    QString windowTitle(const QString& window) const;
    // The titles of the program's visible windows and its output so far, for failure messages.
    QByteArray describe();
    bool pressKey(const QString& window, const QString& key) const; // focuses the window, then types
    bool closeWindow(const QString& window) const; // WM_DELETE_WINDOW, as a title bar's close button
    qint64 pid() const { return m_process.processId(); }

private:
    QByteArray xdotool(const QStringList& arguments, bool* ok = nullptr) const;

    QString m_display;
    QProcess m_process;
    QByteArray m_output;
};

// Waits until `condition` holds, handling events meanwhile; false after `ms`.
template <typename Condition> bool waitUntil(Condition condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}
