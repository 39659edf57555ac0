#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;
class QTimer;

// Runs one external program with an argument list (never through a shell) and waits for it.
// Every command passes one observer, so tests can see exactly what would run.
class ProcessRunner : public QObject {
    Q_OBJECT
public:
    struct Result {
        bool started = false;
        bool finished = false; // ended by itself
        int exitCode = -1;
        QByteArray output; // standard output read so far (at most Watch::outputLimit bytes)
        bool stalled = false; // stopped for making no progress
        bool outputCut = false; // stopped for writing more than Watch::outputLimit
    };

    // How a program begun with start() is watched while it runs.
    struct Watch {
        // Above 0: the program is stopped once it has gone this long without writing anything (to either
        // channel) and without a change in progress().
        int stallMs = 0;
        std::function<qint64()> progress; // polled while it runs, when set
        // Above 0: no more than this much standard output is kept; the rest is dropped, or, with stopPastLimit,
        // the program is stopped as soon as it writes more.
        qint64 outputLimit = 0;
        bool stopPastLimit = false;
    };

    explicit ProcessRunner(QObject* parent = nullptr);
    ~ProcessRunner() override;

    enum class OnTimeout { Kill, LeaveRunning };

    // Starts program with arguments in workingDirectory (empty: the process's own) and waits up to timeoutMs.
    // By default a program still running after the wait is killed, so no child outlives the step that started
    // it; the update script is left running, since it has to finish its work after the program has ended.
    Result run(const QString& program, const QStringList& arguments, int timeoutMs,
        const QString& workingDirectory = QString(), OnTimeout onTimeout = OnTimeout::Kill);

    // Starts program without waiting: done(result) is called from the event loop once it has ended, could not
    // be started, or was stopped as watch says. One program at a time per runner; cancel() kills a running
    // one without calling done.
    using Done = std::function<void(const Result& result)>;
    void start(const QString& program, const QStringList& arguments, const Watch& watch, Done done);
    bool isBusy() const { return static_cast<bool>(m_done); }
    void cancel();

    using Observer = std::function<void(const QString& program, const QStringList& arguments)>;
    static void setObserver(Observer observer);

    // The clock of the stall rule, in milliseconds, monotonic; a test sets one that it moves itself.
    std::function<qint64()> clock;
    // The last reading of the watch's progress() that the stall rule has taken in.
    qint64 progressSeen() const { return m_lastProgress; }

private:
    void finish(const Result& result);
    // Ends a program that broke one of its watch rules, with the rule it broke.
    void stopWith(bool Result::*reason);
    void takeOutput();
    void checkProgress();

    QProcess* m_process;
    QTimer* m_watchTimer;
    Done m_done;
    Watch m_watch;
    QByteArray m_output;
    qint64 m_progressAtMs = 0; // on clock: the last output or change in progress
    qint64 m_lastProgress = 0;
};
