// Starting the real program under Xvfb for a test.
#include "realprogram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// A limit for one xdotool call, not an expectation: on a busy machine a call that waits for the server
// (windowfocus --sync) may take seconds.
constexpr int xdotoolTimeoutMs = 60000;

QProcessEnvironment onDisplay(const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    return env;
}

} // namespace

// Turns a literal title into a regular expression for xdotool's search that matches the whole
// title and nothing longer: "Save (1)?" becomes "^Save \(1\)\?$".
QString exactTitlePattern(const QString& title)
{
    static const QString special = QStringLiteral(".[]()*+?{}|^$\\");
    QString pattern = QStringLiteral("^");
    for (const QChar c : title) {
        if (special.contains(c))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern + QLatin1Char('$');
}

namespace {

// Claims a display number for this process: its lock file in /tmp, made in the X server's own form
// (/tmp/.X<n>-lock holding the pid), so that no other VirtualDisplay of this /tmp, nor a server that locks, takes
// it; a number whose socket is there is in use as well. A lock whose process has ended is taken over. Returns the
// number, or -1.
int claimDisplay(QString& lockFile)
{
    for (int display = 1; display < 1000; ++display) {
        const QByteArray path = QStringLiteral("/tmp/.X%1-lock").arg(display).toLocal8Bit();
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
            continue;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) {
                const QByteArray pid = QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n';
                const bool written = ::write(fd, pid.constData(), size_t(pid.size())) == pid.size();
                ::close(fd);
                if (!written) {
                    ::unlink(path.constData());
                    return -1;
                }
                lockFile = QString::fromLocal8Bit(path);
                return display;
            }
            // Held: by a process that still runs, or left behind by one that has ended.
            QFile held(QString::fromLocal8Bit(path));
            const qint64 owner = held.open(QIODevice::ReadOnly) ? held.readAll().trimmed().toLongLong() : 0;
            if (owner <= 0 || ::kill(pid_t(owner), 0) == 0 || errno != ESRCH)
                break;
            ::unlink(path.constData());
        }
    }
    return -1;
}

} // namespace

VirtualDisplay::VirtualDisplay()
{
    // The server listens only on its socket file in /tmp: the abstract socket of the same name is shared by every
    // mount namespace of the machine, so a test run with a /tmp of its own could reach another run's display by
    // it. Without that socket the server cannot tell that a display is taken (it replaces the socket file of a
    // running one), so the number is claimed here, by a lock file, before the server is started on it; it writes
    // the number to the given descriptor, here its standard output, once it is ready. Without -noreset the
    // server resets itself whenever its last client leaves, and a program started in that moment cannot connect:
    // one test's program ending and the next one's starting met it.
    const int claimed = claimDisplay(m_lockFile);
    if (claimed < 0) {
        m_error = QStringLiteral("no free display number in /tmp");
        return;
    }
    m_server.start(QStringLiteral("Xvfb"),
        { QStringLiteral(":%1").arg(claimed), QStringLiteral("-nolock"), QStringLiteral("-displayfd"),
            QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-nolisten"),
            QStringLiteral("local"), QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x1024x24") });
    if (!m_server.waitForStarted(60000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    QByteArray number;
    QDeadlineTimer deadline(60000);
    while (!number.contains('\n') && !deadline.hasExpired()) {
        if (m_server.state() != QProcess::Running) {
            m_error = QStringLiteral("Xvfb ended: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
            return;
        }
        m_server.waitForReadyRead(200);
        number += m_server.readAllStandardOutput();
    }
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (!number.contains('\n') || !ok || display != claimed) {
        m_error = QStringLiteral("Xvfb named no display");
        return;
    }
    m_display = QStringLiteral(":%1").arg(display);
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }
    if (!m_lockFile.isEmpty())
        QFile::remove(m_lockFile);
}

RealProgram::RealProgram(const QString& display)
    : m_display(display)
{
    // Error output joins standard output, so output() gets both from one read.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

RealProgram::~RealProgram() { kill(); }

bool RealProgram::start(const QString& workingDirectory, const QProcessEnvironment& extra, const QStringList& arguments)
{
    const QString binary = qEnvironmentVariable("FEROLUX_BINARY");
    if (binary.isEmpty() || m_display.isEmpty())
        return false;
    QProcessEnvironment env = onDisplay(m_display);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(extra);
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(workingDirectory);
    m_output.clear();
    m_process.start(binary, arguments);
    return m_process.waitForStarted(60000);
}

bool RealProgram::waitForExit(int timeoutMs)
{
    const bool ended = waitUntil([this] { return !isRunning(); }, timeoutMs);
    // Collects what the program wrote up to now, whether it ended or the time ran out.
    output();
    return ended;
}

QByteArray RealProgram::output()
{
    // readAll() empties the process's buffer, so the text is gathered here and each call returns
    // everything since the last start().
    m_output += m_process.readAll();
    return m_output;
}

void RealProgram::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(30000);
}

// Returns what the tool printed, even when it exits with an error. The exit code, if asked for, is
// -1 when the tool did not start, ran out of time or crashed.
QByteArray RealProgram::runXdotool(const QStringList& arguments, int* exitCode) const
{
    QProcess tool;
    tool.setProcessEnvironment(onDisplay(m_display));
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(xdotoolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished(1000);
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return tool.readAllStandardOutput();
}

QStringList RealProgram::windows(const QString& titlePattern) const
{
    if (!isRunning())
        return {};
    // --all: the window must have the program's id and the title, not either.
    const QByteArray out
        = runXdotool({ QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--pid"), QString::number(m_process.processId()), QStringLiteral("--name"), titlePattern });
    return QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Unlike windows(), this is not tied to the program's process id, so it also finds windows of
// other processes and works after the program has ended.
QStringList RealProgram::displayWindows(const QString& titlePattern) const
{
    const QByteArray out = runXdotool(
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern });
    return QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString RealProgram::waitForWindow(const QString& titlePattern, int timeoutMs) const
{
    QString found;
    waitUntil(
        [&] {
            const QStringList ids = windows(titlePattern);
            if (!ids.isEmpty())
                found = ids.first();
            // A program that has ended will show no window, so the wait stops early and the result
            // is empty.
            return !found.isEmpty() || !isRunning();
        },
        timeoutMs);
    return found;
}

QString RealProgram::windowTitle(const QString& windowId) const
{
    return QString::fromUtf8(runXdotool({ QStringLiteral("getwindowname"), windowId })).trimmed();
}

QStringList RealProgram::windowTitles() const
{
    QStringList titles;
    for (const QString& id : windows(QStringLiteral(".*"))) {
        const QString title = windowTitle(id);
        if (!title.isEmpty())
            titles << title;
    }
    return titles;
}

// Text for a failure message. It is not const because output() moves pending text into m_output.
QByteArray RealProgram::describe()
{
    QStringList titles;
    for (const QString& title : windowTitles())
        titles << QLatin1Char('"') + title + QLatin1Char('"');
    return "windows: " + titles.join(QStringLiteral(", ")).toUtf8() + (isRunning() ? " (running)" : " (ended)")
        + "\noutput:\n" + output();
}

bool RealProgram::pressKey(const QString& windowId, const QString& key) const
{
    // Without a window manager nobody hands out the focus, so take it directly; the key then goes through
    // the XTEST extension like a real key press.
    int code = 0;
    runXdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId }, &code);
    if (code != 0)
        return false;
    runXdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key }, &code);
    return code == 0;
}

bool RealProgram::click(const QString& windowId, int x, int y) const
{
    // No --sync: it waits for the pointer to be seen moving, which a busy server may not show in time (and
    // a pointer already there never does).
    int code = 0;
    runXdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), windowId, QString::number(x),
                   QString::number(y), QStringLiteral("click"), QStringLiteral("1") },
        &code);
    return code == 0;
}

bool RealProgram::answerBox(const QString& titlePattern, int timeoutMs) const
{
    const QString id = waitForWindow(titlePattern, timeoutMs);
    if (id.isEmpty())
        return false;
    // A freshly mapped box may not take keys yet, so press again while it stays; but a busy program may take a
    // while to answer a press, and a press made again after the box has gone would answer the next box: the wait
    // before each new press grows.
    QDeadlineTimer deadline(timeoutMs);
    int graceMs = 500;
    do {
        pressKey(id, QStringLiteral("Return"));
        if (waitUntil([&] { return !windows(titlePattern).contains(id); }, graceMs))
            return true;
        graceMs = qMin(graceMs * 2, 8000);
    } while (!deadline.hasExpired());
    return false;
}

bool RealProgram::closeWindow(const QString& windowId) const
{
    const QString tool = QStringLiteral(WMCLOSE_BINARY);
    if (tool.isEmpty())
        return false; // built without the end-to-end tests
    QProcess wmclose;
    wmclose.setProcessEnvironment(onDisplay(m_display));
    wmclose.start(tool, { windowId });
    return wmclose.waitForFinished(60000) && wmclose.exitStatus() == QProcess::NormalExit && wmclose.exitCode() == 0;
}

QImage windowPicture(const QString& display, const QString& window)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("window.png"));
    QProcess import;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    import.setProcessEnvironment(environment);
    import.start(QStringLiteral("import"), { QStringLiteral("-window"), window, file });
    if (!import.waitForFinished(60000) || import.exitCode() != 0)
        return QImage();
    return QImage(file);
}
