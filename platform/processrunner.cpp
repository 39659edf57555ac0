// Running external programs with an argument list.
#include "platform/processrunner.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

namespace {
ProcessRunner::Observer& observer()
{
    // Built on first use, so setObserver() works however early it is called; the one instance
    // serves every runner.
    static ProcessRunner::Observer instance;
    return instance;
}
} // namespace

ProcessRunner::ProcessRunner(QObject* parent)
    : QObject(parent)
    , clock([] { return QDeadlineTimer::current().deadline(); })
    , m_process(new QProcess(this))
    , m_watchTimer(new QTimer(this))
{
    // These only act for a program begun with start(); run() waits for its program itself.
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        // run() leaves m_done empty, so its output stays in the process's buffer until run() reads
        // it there.
        if (m_done)
            takeOutput();
    });
    // Only a sign of life: what 7-Zip and the others write there is not read, and not kept.
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        if (m_done && !m_process->readAllStandardError().isEmpty())
            m_progressAtMs = clock();
    });
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int exitCode, QProcess::ExitStatus status) {
            if (!m_done)
                return;
            // Output can still be unread when the program ends; it is taken in before the result
            // is built, and can itself break the output limit.
            takeOutput();
            if (!m_done)
                return; // the last output was past the limit
            Result result;
            result.started = true;
            result.finished = true;
            result.exitCode = status == QProcess::NormalExit ? exitCode : -1;
            result.output = m_output;
            finish(result);
        });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A failed start brings no finished signal, so it is reported here; a crash does bring one
        // and is left to the handler above.
        if (m_done && error == QProcess::FailedToStart)
            finish(Result());
    });
    connect(m_watchTimer, &QTimer::timeout, this, &ProcessRunner::checkProgress);
}

ProcessRunner::~ProcessRunner() = default;

void ProcessRunner::setObserver(Observer o) { observer() = std::move(o); }

void ProcessRunner::start(const QString& program, const QStringList& arguments, const Watch& watch, Done done)
{
    if (observer())
        observer()(program, arguments);
    // Kills a program still running from an earlier start(), whose done is dropped uncalled.
    cancel();
    m_done = std::move(done);
    m_watch = watch;
    m_output.clear();
    m_process->setWorkingDirectory(QString());
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_lastProgress = m_watch.progress ? m_watch.progress() : 0;
    m_progressAtMs = clock();
    // Checks at a quarter of the stall time, within 20 to 1000 ms: 2000 gives 500, 30000 gives
    // 1000. With stallMs 0 the timer stays off and progress() is not polled again.
    if (m_watch.stallMs > 0)
        m_watchTimer->start(qBound(20, m_watch.stallMs / 4, 1000));
    m_process->start(QIODevice::ReadWrite);
}

void ProcessRunner::takeOutput()
{
    const QByteArray chunk = m_process->readAllStandardOutput();
    if (chunk.isEmpty())
        return;
    m_progressAtMs = clock();
    // With a limit of 100 and 90 bytes kept, a chunk of 25 has room for 10; the other 15 are
    // dropped. Dropped output still counts as a sign of life.
    const qint64 room = m_watch.outputLimit > 0 ? m_watch.outputLimit - m_output.size() : chunk.size();
    if (chunk.size() <= room) {
        m_output += chunk;
        return;
    }
    m_output += chunk.left(int(qMax<qint64>(0, room)));
    if (!m_watch.stopPastLimit)
        return;
    stopWith(&Result::outputCut);
}

void ProcessRunner::checkProgress()
{
    if (!m_done)
        return;
    // Output waiting to be read counts as progress, so it is taken in before the silence is
    // measured.
    takeOutput();
    if (!m_done)
        return;
    if (m_watch.progress) {
        const qint64 now = m_watch.progress();
        if (now != m_lastProgress) {
            m_lastProgress = now;
            m_progressAtMs = clock();
        }
    }
    if (clock() - m_progressAtMs < m_watch.stallMs)
        return;
    stopWith(&Result::stalled);
}

// The caller names the flag to set, stalled or outputCut; finished stays false and exitCode stays
// -1.
void ProcessRunner::stopWith(bool Result::*reason)
{
    Result result;
    result.started = true;
    result.*reason = true;
    result.output = m_output;
    finish(result); // kills it
}

void ProcessRunner::cancel()
{
    m_watchTimer->stop();
    // Emptied before the kill: waiting for the end can emit finished, and the handlers ignore it
    // once m_done is empty.
    m_done = nullptr;
    // What the watch holds (a size probe and its thread) goes with the program it watched.
    m_watch = Watch();
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void ProcessRunner::finish(const Result& result)
{
    // Taken out first: the callback may start the next program on this runner.
    const Done done = std::move(m_done);
    // Runs before the callback, so the process is stopped and the watch released by the time done
    // may call start().
    cancel();
    m_output.clear();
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
    // Starting and finishing each get the full timeoutMs, so the two waits together can last twice
    // that.
    result.started = m_process->waitForStarted(timeoutMs);
    if (!result.started)
        return result;
    result.finished = m_process->waitForFinished(timeoutMs);
    // Read before the timeout is handled, so a program that ran too long still returns what it
    // wrote until then.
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
