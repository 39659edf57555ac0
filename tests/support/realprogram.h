#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The real program as a child process on a private X display, for end-to-end tests.
//
// startDisplay() starts Xvfb on a display number that the server picks itself (-displayfd), so parallel tests
// never share one. start() runs the binary named by FEROLUX_BINARY with this process's FEROLUX_ROOT and
// XDG_CONFIG_HOME (set by TestEnvironment), the private DISPLAY and without QT_QPA_PLATFORM, so its windows
// are real X windows. Windows are found by title and answered with keys through xdotool. The destructor kills
// the program and the display server.
class RealProgram {
public:
    RealProgram();
    ~RealProgram();
    RealProgram(const RealProgram&) = delete;
    RealProgram& operator=(const RealProgram&) = delete;

    bool startDisplay(QString* error = nullptr);
    QString display() const { return m_display; } // ":N"

    // Extra variables override the inherited ones. Returns false when the program did not start.
    bool start(const QString& workingDirectory, const QProcessEnvironment& extra = {}, const QStringList& arguments = {});

    // The id of a visible window whose title is exactly title, waiting up to timeoutMs; empty when none came.
    QString waitForWindow(const QString& title, int timeoutMs) const;
    // Ids of the visible windows whose title is exactly title, now.
    QStringList findWindows(const QString& title) const;
    QString windowTitle(const QString& windowId) const;
    QStringList visibleWindowTitles() const;

    // Gives the window the keyboard focus and types the key (an xdotool key name such as "Return").
    bool pressKey(const QString& windowId, const QString& key) const;
    // Waits for a window titled title and presses Return in it (the OK of a message box).
    bool answerBox(const QString& title, int timeoutMs) const;

    bool isRunning() const;
    bool waitForExit(int timeoutMs);
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    QByteArray output(); // standard output and error so far

    void kill(); // the program only
    void stop(); // the program and the display server

private:
    QByteArray runXdotool(const QStringList& arguments, int* exitCode = nullptr) const;

    QProcess m_displayServer;
    QProcess m_program;
    QString m_display;
    QByteArray m_output;
};

// The program's window title as a pattern for "xdotool search --name": the whole title, every character literal.
QString exactTitlePattern(const QString& title);
