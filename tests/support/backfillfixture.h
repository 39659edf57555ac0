#pragma once

// The fixture of the backfill and gap-fill window tests: one main window a test on the services of vendor-sim or
// a local server, in a start-up cycle of its own, with the stand-in broker importing for real.
#include "app/cycle.h"
#include "app/eventlog.h"
#include "app/paths.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/mydownloader.h"
#include "support/answergate.h"
#include "support/modalcloser.h"
#include "support/requestlog.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/testhttpserver.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <memory>

class BackfillFixture {
protected:
    // The upper bound of a wait for what must happen; no test waits this long unless it fails.
    static constexpr int eventually = 60000;

    // The request key of every window the fixture makes.
    explicit BackfillFixture(const QString& key)
        : m_key(key)
    { }

    // Once per test case; empty when all is well, else what is missing.
    QString setUpCase() { return WindowTests::setUp(m_env, m_db, false); }

    // Before each test: an empty settings store, a fresh data root with the installed files and the broker's
    // and the backfill's folders, the event log in it, and a new cycle, closer, request log, answer gate and
    // local server.
    void setUpTest()
    {
        TestEnvironment::clearSettings();
        QDir(m_env->root()).removeRecursively();
        QDir().mkpath(m_env->root());
        m_env->installDataFiles();
        QDir().mkpath(Paths::databaseFolder());
        QDir().mkpath(Paths::backfillFolder());
        EventLog::start(Paths::logsFolder());
        m_cycle = std::make_unique<Cycle>();
        m_closer = std::make_unique<ModalCloser>();
        m_log = std::make_unique<RequestLog>();
        m_gate = std::make_unique<AnswerGate>();
        m_http = std::make_unique<TestHttpServer>();
        m_retryWaits.clear();
    }

    // After each test: the window and its threads go with the cycle, then the server (its held answers let go
    // first) and its log.
    void tearDownTest()
    {
        m_cycle.reset();
        m_closer.reset();
        m_window = nullptr;
        m_gate->open();
        m_http.reset();
        m_gate.reset();
        m_log.reset();
        EventLog::stop();
    }

    // The texts of the event log's lines of the subject so far, in their order.
    static QStringList loggedTexts(const QString& subject)
    {
        EventLog::flush();
        QFile file(Paths::logsFolder() + QLatin1Char('/') + EventLog::fileName);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression line(QStringLiteral("^\\S+ (?:info|warning|error) +(\\S+) +(.*)$"));
        QStringList texts;
        for (const QString& text : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = line.match(text);
            if (m.hasMatch() && m.captured(1) == subject)
                texts << m.captured(2);
        }
        return texts;
    }

    // The last text of the subject; empty when none.
    static QString lastLogged(const QString& subject)
    {
        const QStringList texts = loggedTexts(subject);
        return texts.isEmpty() ? QString() : texts.last();
    }

    // The last run's end line of the subject ("... run ended: ..."), without its duration; empty when none.
    static QString lastRunEnd(const QString& subject)
    {
        const QStringList texts = loggedTexts(subject);
        for (auto it = texts.crbegin(); it != texts.crend(); ++it) {
            if (it->contains(QLatin1String(" run ended: ")))
                return it->left(it->lastIndexOf(QLatin1String(", in ")));
        }
        return QString();
    }

    amibrokerlivedata2* makeWindow(const QString& backfillPath, const QString& livePath)
    {
        m_window = WindowTests::serviceWindow(livePath, backfillPath, m_key);
        return m_window;
    }

    // From now on, after each failed backfill request, the wait the downloader has set before its next request
    // (-1: it polls no more), taken once the window has handled the failure: the back-off as the program chose
    // it, however long the machine takes.
    void recordRetryWaits()
    {
        MyDownloader* downloader = m_window->backfillDownloader;
        QObject::connect(
            downloader, &MyDownloader::responseError, m_window,
            [this, downloader] {
                m_retryWaits << (downloader->pollTimer->isActive() ? downloader->pollTimer->interval() : -1);
            },
            Qt::QueuedConnection);
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Cycle> m_cycle;
    std::unique_ptr<ModalCloser> m_closer;
    // Servers outlive the window of a test, whose connections they would otherwise wait for.
    std::unique_ptr<RequestLog> m_log;
    std::unique_ptr<AnswerGate> m_gate; // for the handlers of m_http that hold their answers
    std::unique_ptr<TestHttpServer> m_http;
    amibrokerlivedata2* m_window = nullptr;
    QList<int> m_retryWaits;

private:
    QString m_key;
};
