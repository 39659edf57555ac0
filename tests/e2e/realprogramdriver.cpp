/*
 * Runs an X server, a simulator and the program under test as child processes, then watches and
 * steers the program with short helper tools run on the same display. The first two constructors
 * block until the child prints its number, and when that fails the members keep their defaults, so
 * isReady() is false. The driver only holds the display string, so the virtual display has to be
 * ready before start() and outlive the driver. Process ids of started copies are shared by all
 * drivers in this test process.
 */
#include "realprogramdriver.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <csignal>

VirtualDisplay::VirtualDisplay()
{
    // Xvfb picks a free display and writes its number to the given descriptor, here its standard output.
    m_xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24") });
    if (!m_xvfb.waitForStarted(5000))
        return;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // The newline marks the number as complete: if "9" arrives before "9\n", the loop reads on and
    // gets 99. A server that exits early also ends the wait.
    while (clock.elapsed() < 10000 && !out.contains('\n') && m_xvfb.state() == QProcess::Running) {
        m_xvfb.waitForReadyRead(200);
        out += m_xvfb.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (ok)
        m_display = QStringLiteral(":%1").arg(number);
}

VirtualDisplay::~VirtualDisplay()
{
    // SIGTERM comes first so the server can clean up. waitForFinished() also returns false for a
    // process that has already ended, and kill() then does nothing.
    m_xvfb.terminate();
    if (!m_xvfb.waitForFinished(3000))
        m_xvfb.kill();
    m_xvfb.waitForFinished(1000);
}

VendorSimProcess::VendorSimProcess(const QStringList& arguments)
{
    m_process.setProgram(QStringLiteral(VENDORSIM_BINARY));
    m_process.setArguments(QStringList { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--probe-port"),
                               QStringLiteral("0"), QStringLiteral("--verbose") }
        + arguments);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // The leading newline keeps "probe listening on" from ending the wait, so the main line must
    // follow an earlier line.
    while (clock.elapsed() < 5000 && !out.contains("\nlistening on") && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
    }
    const QRegularExpression line(
        QStringLiteral("^(probe )?listening on 127\\.0\\.0\\.1:(\\d+)$"), QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromLatin1(out));
    while (it.hasNext()) {
        const auto m = it.next();
        (m.captured(1).isEmpty() ? m_port : m_probePort) = m.captured(2).toInt();
    }
}

VendorSimProcess::~VendorSimProcess()
{
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(1000);
}

QStringList VendorSimProcess::requestLog()
{
    // Reading empties the process buffer, so m_log keeps everything and each call returns the list
    // from the beginning. The buffer fills while events are handled, as in waitUntil().
    m_log += m_process.readAllStandardError();
    QStringList lines;
    for (const QByteArray& line : m_log.split('\n'))
        if (line.startsWith("GET ") || line.startsWith("POST "))
            lines << QString::fromUtf8(line);
    return lines;
}

RealProgramDriver::RealProgramDriver(const QString& display)
    : m_display(display)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

RealProgramDriver::~RealProgramDriver()
{
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

namespace {

// Ids stay in the set after a copy ends, so one driver's program is not foreign to the next
// driver.
QSet<qint64>& ownCopies()
{
    static QSet<qint64> pids;
    return pids;
}

// Copies of the program that this test did not start. The program counts every running copy on the machine,
// so a start while somebody else's copy runs would end at "Already Running".
int foreignCopies()
{
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || ownCopies().contains(pid))
            continue;
        QString name = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe"))).fileName();
        // The exe link cannot be read for other users' processes, but comm usually can. If the
        // process has gone meanwhile, the name stays empty and counts as 0.
        if (name.isEmpty()) {
            QFile comm(QStringLiteral("/proc/") + entry + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly))
                name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        }
        count += name.contains(QStringLiteral("ferolux"), Qt::CaseInsensitive);
    }
    return count;
}

} // namespace

bool RealProgramDriver::start(QProcessEnvironment environment, const QString& workingDirectory)
{
    // A timeout only warns, and the start goes ahead.
    if (!waitUntil([] { return foreignCopies() == 0; }, 90000))
        qWarning("another copy of the program keeps running on this machine; the start will meet it");
    const QString binary = qEnvironmentVariable("FEROLUX_BINARY");
    if (binary.isEmpty())
        return false;
    // A value such as "offscreen" would keep the program from opening windows that xdotool can
    // find.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    m_process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        m_process.setWorkingDirectory(workingDirectory);
    m_process.start(binary, QStringList());
    if (!m_process.waitForStarted(5000))
        return false;
    ownCopies().insert(m_process.processId());
    return true;
}

bool RealProgramDriver::waitForExit(int ms)
{
    if (!isRunning())
        return true;
    // isRunning() changes as QProcess handles events, which waitUntil() does between checks.
    return waitUntil([this] { return !isRunning(); }, ms);
}

QByteArray RealProgramDriver::output()
{
    m_output += m_process.readAll();
    return m_output;
}

QByteArray RealProgramDriver::xdotool(const QStringList& arguments, bool* ok) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    const bool finished = tool.waitForStarted(3000) && tool.waitForFinished(10000);
    // The exit code means something only after a normal exit, so a crash or timeout is ruled out
    // first.
    if (ok)
        *ok = finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    return tool.readAllStandardOutput();
}

QStringList RealProgramDriver::windows(const QString& titlePattern) const
{
    if (!isRunning())
        return {};
    // With --all a window must match both the process id and the title; by default xdotool accepts
    // either.
    const QByteArray out = xdotool({ QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
        QString::number(m_process.processId()), QStringLiteral("--name"), titlePattern });
    QStringList ids;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            ids << QString::fromLatin1(line.trimmed());
    return ids;
}

QString RealProgramDriver::waitForWindow(const QString& titlePattern, int ms) const
{
    QString found;
    // The wait also stops when the program ends, so an early exit returns an empty string without
    // using up the time.
    waitUntil(
        [&] {
            const QStringList ids = windows(titlePattern);
            if (!ids.isEmpty())
                found = ids.first();
            return !found.isEmpty() || !isRunning();
        },
        ms);
    return found;
}

QString RealProgramDriver::windowTitle(const QString& window) const
{
    return QString::fromUtf8(xdotool({ QStringLiteral("getwindowname"), window })).trimmed();
}

bool RealProgramDriver::pressKey(const QString& window, const QString& key) const
{
    bool focused = false;
    // The key command names no window and goes to whichever has the focus, so --sync waits until
    // the focus has moved.
    xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window }, &focused);
    bool typed = false;
    xdotool({ QStringLiteral("key"), key }, &typed);
    return focused && typed;
}

bool RealProgramDriver::closeWindow(const QString& window) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(WMCLOSE_BINARY), { window });
    // True means that the tool succeeded, not that the window is gone; waitForExit() can tell
    // whether the program ended.
    return tool.waitForFinished(5000) && tool.exitCode() == 0;
}

QByteArray RealProgramDriver::describe()
{
    QStringList titles;
    // The pattern matches any title. After the program has ended windows() returns nothing, so
    // only "(ended)" and the output remain.
    for (const QString& window : windows(QStringLiteral(".*")))
        titles << QLatin1Char('"') + windowTitle(window) + QLatin1Char('"');
    return "windows: " + titles.join(QStringLiteral(", ")).toUtf8() + (isRunning() ? " (running)" : " (ended)")
        + "\noutput:\n" + output();
}
