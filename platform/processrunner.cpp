// Running external programs with an argument list.
#include "platform/processrunner.h"

#include <QProcess>
#include <QTimer>

namespace {
ProcessRunner::Observer& observer()
{
    static ProcessRunner::Observer instance;
    return instance;
}
} // namespace

ProcessRunner::ProcessRunner(QObject* parent)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    // These only act for a program begun with start(); run() waits for its program itself.
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int exitCode, QProcess::ExitStatus status) {
            if (!m_done)
                return;
            Result result;
            result.started = true;
            result.finished = true;
            result.exitCode = status == QProcess::NormalExit ? exitCode : -1;
            result.output = m_process->readAllStandardOutput();
            finish(result);
        });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (m_done && error == QProcess::FailedToStart)
            finish(Result());
    });
    connect(m_timeout, &QTimer::timeout, this, [this] {
        if (!m_done)
            return;
        Result result;
        result.started = true;
        result.output = m_process->readAllStandardOutput();
        finish(result); // kills it
    });
}

ProcessRunner::~ProcessRunner() = default;

void ProcessRunner::setObserver(Observer o) { observer() = std::move(o); }

void ProcessRunner::start(const QString& program, const QStringList& arguments, int timeoutMs, Done done)
{
    if (observer())
        observer()(program, arguments);
    cancel();
    m_done = std::move(done);
    m_process->setWorkingDirectory(QString());
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_timeout->start(timeoutMs);
    m_process->start(QIODevice::ReadWrite);
}

void ProcessRunner::cancel()
{
    m_timeout->stop();
    m_done = nullptr;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void ProcessRunner::finish(const Result& result)
{
    // Taken out first: the callback may start the next program on this runner.
    const Done done = std::move(m_done);
    cancel();
    if (done)
        done(result);
}

ProcessRunner::Result ProcessRunner::run(const QString& program, const QStringList& arguments, int timeoutMs,
    const QString& workingDirectory, OnTimeout onTimeout)
{
    if (observer())
        observer()(program, arguments);
    Result result;
    m_process->setWorkingDirectory(workingDirectory);
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QIODevice::ReadWrite);
    result.started = m_process->waitForStarted(timeoutMs);
    if (!result.started)
        return result;
    result.finished = m_process->waitForFinished(timeoutMs);
    result.output = m_process->readAllStandardOutput();
    if (!result.finished) {
        if (onTimeout == OnTimeout::LeaveRunning)
            return result;
        m_process->kill();
        m_process->waitForFinished(1000);
        return result;
    }
    result.exitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    return result;
}
