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
        bool finished = false; // ended within the wait
        int exitCode = -1;
        QByteArray output; // standard output read so far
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
    // be started, or ran past timeoutMs (then it is killed and result.finished is false). One program at a
    // time per runner; cancel() kills a running one without calling done.
    using Done = std::function<void(const Result& result)>;
    void start(const QString& program, const QStringList& arguments, int timeoutMs, Done done);
    bool isBusy() const { return static_cast<bool>(m_done); }
    void cancel();

    using Observer = std::function<void(const QString& program, const QStringList& arguments)>;
    static void setObserver(Observer observer);

private:
    void finish(const Result& result);

    QProcess* m_process;
    QTimer* m_timeout;
    Done m_done;
};
