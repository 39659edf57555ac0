// Handling of one live answer of 10,000 lines at 10, 1,000 and 10,000 watched symbols: the watched lines filtered
// into the import file, the broker calls (a broker that only records), the quote-table update, each step's share,
// the reader alone, the table's rebuild and paint. Printed beside the time of merely reading and writing the same bytes
// and beside the targets. Figures only; nothing here is asserted about time.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "app/paths.h"
#include "feed/quotelines.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/mydownloader.h"
#include "support/recordingbroker.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/windowfixture.h"

#include "ui_amibrokerlivedata2.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int answerLines = 10000;
constexpr int runs = 25;

QByteArray makeAnswer(int priceOffset)
{
    QByteArray answer;
    answer.reserve(answerLines * 64);
    for (int i = 0; i < answerLines; ++i)
        answer += QStringLiteral("NFO,SYM%1-I,20261218,11:45:03,%2.25,%3,0,0\n")
                      .arg(i)
                      .arg(1000 + i + priceOffset)
                      .arg(10 + i % 7)
                      .toLatin1();
    return answer;
}

// The median time of step(run); prepare(run), when given, goes before each step and is not timed.
template <typename F, typename P = void (*)(int)>
double medianMs(
    F&& step, P&& prepare = [](int) {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare(i);
        QElapsedTimer clock;
        clock.start();
        step(i);
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

class BenchLiveFeed : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void oneAnswer();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
};

void BenchLiveFeed::initTestCase()
{
    const QString problem = WindowTests::setUp(m_env, m_db, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void BenchLiveFeed::oneAnswer()
{
    Cycle cycle;
    QStringList calls;
    auto* window = new amibrokerlivedata2;
    Cycle::adopt(window);
    window->importWorker->amibroker = std::make_unique<RecordingBroker>(nullptr);
    window->liveDownloader
        = new MyDownloader(Paths::quoteFileName, QStringLiteral("http://127.0.0.1:9/"), Paths::dataRoot(), 0);
    Cycle::adopt(window->liveDownloader);
    QObject::connect(
        window->liveDownloader, &MyDownloader::downloadfinished, window->importWorker, &liveDataUpdator::updateDataAmi);

    const QByteArray answers[2] = { makeAnswer(0), makeAnswer(1) };
    const QString copyPath = Paths::inRoot(QStringLiteral("copy.txt"));

    // Merely reading and writing the same bytes.
    writeFile(Paths::quoteFile(), answers[0]);
    const double readWrite = medianMs([&](int) {
        QFile in(Paths::quoteFile());
        in.open(QIODevice::ReadOnly);
        writeFile(copyPath, in.readAll());
    });
    std::printf("answer: %d lines, %lld bytes; read+write alone: %.3f ms (median of %d)\n", answerLines,
        static_cast<long long>(answers[0].size()), readWrite, runs);

    // Shown, so that the view lays out and paints what is on screen as it does for the user.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    for (const int watched : { 10, 1000, 10000 }) {
        QStringList symbols;
        for (int i = 0; i < watched; ++i)
            symbols << QStringLiteral("SYM%1-I").arg(i * (answerLines / watched));
        window->importWorker->selectedSymbolsList = symbols;
        window->importWorker->corrExchList = QStringList();
        for (int i = 0; i < watched; ++i)
            window->importWorker->corrExchList << QStringLiteral("FUTURE");
        QElapsedTimer build;
        build.start();
        window->addDisplayTable();
        const double buildMs = build.nsecsElapsed() / 1e6;
        build.restart();
        QCoreApplication::processEvents(); // lays out and paints the new rows
        const double buildPaintMs = build.nsecsElapsed() / 1e6;

        // As the downloader leaves it: the answer in the quote file and in its buffer, and the worker called by
        // its signal.
        const double handling = medianMs([&](int run) {
            const QByteArray& body = answers[run % 2];
            writeFile(Paths::quoteFile(), body);
            window->liveDownloader->replyBuffer = body;
            emit window->liveDownloader->downloadfinished();
        });
        // The quote file is written by the downloader in both cases; take it out of the handling again.
        const double writeOnly = medianMs([&](int run) { writeFile(Paths::quoteFile(), answers[run % 2]); });
        const double net = handling - writeOnly;
        // The table's share as the handling has it: the import has read the downloader's buffer, so the table
        // takes that reading; every price changes from one answer to the next.
        const auto readByTheImport = [&](int run) {
            window->liveDownloader->replyBuffer = answers[run % 2];
            window->importWorker->tableEntries(window->liveDownloader->replyBuffer);
        };
        const double table = medianMs([&](int) { window->updateDisplayTable(); }, readByTheImport);
        // The table on an answer the import has not read: it reads the answer itself first.
        const double tableReading = medianMs([&](int run) {
            window->liveDownloader->replyBuffer = answers[run % 2];
            window->updateDisplayTable();
        });
        // The reader alone, into a reading kept from one answer to the next as the import worker keeps it.
        const QuoteLines::Watched& names = window->importWorker->watchedNames();
        QuoteLines::Reading reading;
        const double reader = medianMs([&](int run) { QuoteLines::read(answers[run % 2], names, reading); });
        QElapsedTimer paint;
        paint.start();
        QCoreApplication::processEvents(); // repaints the changed cells on screen
        const double paintMs = paint.nsecsElapsed() / 1e6;
        std::printf("watched %5d: handling %.3f ms = import filter + broker calls %.3f + table update %.3f; "
                    "ratio to read+write %.2f%s\n"
                    "               reader alone %.3f ms; the table on an answer of its own (reading it) %.3f ms\n"
                    "               table rebuild %.2f ms, then its layout and paint %.2f ms%s; a repaint after an "
                    "update %.2f ms\n",
            watched, net, net - table, table, net / readWrite, watched == 10000 ? " (target: within 3)" : "", reader,
            tableReading, buildMs, buildPaintMs, watched == 10000 ? " (target for the rebuild: within 50 ms)" : "",
            paintMs);
        QCOMPARE(window->ui->displayTableWidget->rowCount(), watched);
        QVERIFY(!window->ui->displayTableWidget->text(watched - 1, 1).startsWith(QLatin1Char('0')));
    }

    // The table update alone, 10,000 rows, on an answer already read: every price changing, and nothing
    // changing.
    const auto readFirst = [&](int run) {
        window->liveDownloader->replyBuffer = answers[run % 2];
        window->importWorker->tableEntries(window->liveDownloader->replyBuffer);
    };
    const double changing = medianMs([&](int) { window->updateDisplayTable(); }, readFirst);
    const double unchanged = medianMs([&](int) { window->updateDisplayTable(); }, [&](int) { readFirst(0); });
    std::printf("table update alone, 10000 rows, on an answer already read: %.3f ms with every price changing "
                "(target: within 3 ms), %.3f ms unchanged\n",
        changing, unchanged);
    std::fflush(stdout);
}

QTEST_MAIN(BenchLiveFeed)
#include "bench_livefeed.moc"
