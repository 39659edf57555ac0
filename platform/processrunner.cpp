#include "platform/processrunner.h"

#include <QProcess>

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
{ }

ProcessRunner::~ProcessRunner() = default;

void ProcessRunner::setObserver(Observer o) { observer() = std::move(o); }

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
