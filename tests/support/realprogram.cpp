#include "realprogram.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

constexpr int xdotoolTimeoutMs = 5000;
constexpr int pollMs = 50;

} // namespace

QString exactTitlePattern(const QString& title)
{
    // xdotool matches POSIX extended regular expressions.
    static const QString special = QStringLiteral(".[]()*+?{}|^$\\");
    QString pattern = QStringLiteral("^");
    for (const QChar c : title) {
        if (special.contains(c))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern + QLatin1Char('$');
}

RealProgram::RealProgram()
{
    m_program.setProcessChannelMode(QProcess::MergedChannels);
}

RealProgram::~RealProgram() { stop(); }

bool RealProgram::startDisplay(QString* error)
{
    auto failWith = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // The server picks a free display and writes its number to standard output.
    m_displayServer.setProcessChannelMode(QProcess::SeparateChannels);
    m_displayServer.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24") });
    if (!m_displayServer.waitForStarted(5000))
        return failWith(QStringLiteral("Xvfb did not start: ") + m_displayServer.errorString());
    QByteArray number;
    QDeadlineTimer deadline(10000);
    while (!number.contains('\n') && !deadline.hasExpired()) {
        if (m_displayServer.state() != QProcess::Running)
            return failWith(QStringLiteral("Xvfb ended: ") + QString::fromLocal8Bit(m_displayServer.readAllStandardError()));
        m_displayServer.waitForReadyRead(200);
        number += m_displayServer.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return failWith(QStringLiteral("Xvfb named no display"));
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return true;
}

bool RealProgram::start(const QString& workingDirectory, const QProcessEnvironment& extra, const QStringList& arguments)
{
    const QString binary = qEnvironmentVariable("FEROLUX_BINARY");
    if (binary.isEmpty() || m_display.isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("FEROLUX_ROOT"), qEnvironmentVariable("FEROLUX_ROOT"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_CONFIG_HOME"));
    env.insert(extra);
    m_program.setProcessEnvironment(env);
    m_program.setWorkingDirectory(workingDirectory);
    m_output.clear();
    m_program.start(binary, arguments);
    return m_program.waitForStarted(5000);
}

QByteArray RealProgram::runXdotool(const QStringList& arguments, int* exitCode) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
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

QStringList RealProgram::findWindows(const QString& title) const
{
    const QByteArray out = runXdotool(
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), exactTitlePattern(title) });
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString RealProgram::waitForWindow(const QString& title, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        const QStringList ids = findWindows(title);
        if (!ids.isEmpty())
            return ids.first();
        QThread::msleep(pollMs);
    } while (!deadline.hasExpired());
    return {};
}

QString RealProgram::windowTitle(const QString& windowId) const
{
    return QString::fromUtf8(runXdotool({ QStringLiteral("getwindowname"), windowId })).trimmed();
}

QStringList RealProgram::visibleWindowTitles() const
{
    const QByteArray out
        = runXdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".*") });
    QStringList titles;
    for (const QString& id : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString title = windowTitle(id);
        if (!title.isEmpty())
            titles << title;
    }
    return titles;
}

bool RealProgram::pressKey(const QString& windowId, const QString& key) const
{
    // Without a window manager nobody hands out the focus, so take it directly; the key then goes through
    // the XTEST extension like a real key press (Qt ignores nothing that arrives that way).
    int code = 0;
    runXdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId }, &code);
    if (code != 0)
        return false;
    runXdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key }, &code);
    return code == 0;
}

bool RealProgram::answerBox(const QString& title, int timeoutMs) const
{
    const QString id = waitForWindow(title, timeoutMs);
    if (id.isEmpty())
        return false;
    // A freshly mapped box may not take keys yet; press again until it has gone.
    QDeadlineTimer deadline(timeoutMs);
    do {
        pressKey(id, QStringLiteral("Return"));
        QThread::msleep(150);
        if (!findWindows(title).contains(id))
            return true;
    } while (!deadline.hasExpired());
    return false;
}

bool RealProgram::isRunning() const { return m_program.state() != QProcess::NotRunning; }

bool RealProgram::waitForExit(int timeoutMs)
{
    if (m_program.state() == QProcess::NotRunning)
        return true;
    const bool ended = m_program.waitForFinished(timeoutMs);
    m_output += m_program.readAll();
    return ended;
}

int RealProgram::exitCode() const { return m_program.exitCode(); }
QProcess::ExitStatus RealProgram::exitStatus() const { return m_program.exitStatus(); }

QByteArray RealProgram::output()
{
    m_output += m_program.readAll();
    return m_output;
}

void RealProgram::kill()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished(5000);
    }
}

void RealProgram::stop()
{
    kill();
    if (m_displayServer.state() != QProcess::NotRunning) {
        m_displayServer.terminate();
        if (!m_displayServer.waitForFinished(3000)) {
            m_displayServer.kill();
            m_displayServer.waitForFinished(3000);
        }
    }
}
