// Benchmark: the live import at 10,000 symbols, step by step, and the stand-in's store alone.
#include "feed/quotelines.h"
#include "standin/standinbroker.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// Median of `runs` timings of step(), in milliseconds.
template <typename F> double medianMs(int runs, F&& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        step();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool exec(sqlite3* db, const char* statement)
{
    return sqlite3_exec(db, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

// The live import's share of each 700 ms poll: filtering one answer for the watch list, beside merely reading
// and writing the same bytes; and the stand-in broker's import of a whole answer, beside SQLite alone inserting
// the same rows, already parsed, with the same statement, schema and settings.
class BenchImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readAndWriteOnly();
    void filter_data();
    void filter();
    void standInImport();
    void standInDay();

private:
    double sqliteAlone(const QString& folder);

private:
    std::unique_ptr<TestEnvironment> m_env;
    QByteArray m_answer;
    QStringList m_symbols;
    QString m_answerFile;
    QString m_importFile;
};

void BenchImport::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->installDataFiles();
    const int lines = 10000;
    for (int i = 0; i < lines; ++i) {
        const QString symbol = QStringLiteral("SYM%1-I").arg(i);
        m_symbols << symbol;
        m_answer += "NFO," + symbol.toUtf8() + ",20261218,11:45:" + QByteArray::number(10 + i % 50) + ','
            + QByteArray::number(1000 + i) + ".25," + QByteArray::number(i % 500 + 1) + ",1000.00,1000.50\n";
    }
    m_answerFile = m_env->root() + QStringLiteral("/rt.txt");
    m_importFile = m_env->root() + QStringLiteral("/rtimport.txt");
    QFile f(m_answerFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(m_answer);
    qInfo("answer: %d lines, %d bytes", lines, int(m_answer.size()));
}

void BenchImport::readAndWriteOnly()
{
    QBENCHMARK
    {
        QFile in(m_answerFile);
        QVERIFY(in.open(QIODevice::ReadOnly | QIODevice::Text));
        const QByteArray bytes = in.readAll();
        QFile out(m_importFile);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        out.write(bytes);
    }
}

void BenchImport::filter_data()
{
    QTest::addColumn<int>("watched");
    QTest::newRow("10 watched") << 10;
    QTest::newRow("1000 watched") << 1000;
    QTest::newRow("10000 watched") << 10000;
}

void BenchImport::filter()
{
    QFETCH(int, watched);
    // Every 10th, 100th ... symbol, so the watched lines are spread over the whole answer.
    QStringList list;
    const int step = m_symbols.size() / watched;
    for (int i = 0; i < m_symbols.size() && list.size() < watched; i += step)
        list << m_symbols[i];
    int copied = 0;
    QBENCHMARK
    {
        QFile in(m_answerFile);
        QVERIFY(in.open(QIODevice::ReadOnly | QIODevice::Text));
        const QByteArray lines = QuoteLines::importLines(in.readAll(), QuoteLines::Watched(list));
        QFile out(m_importFile);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        out.write(lines);
        copied = lines.count('\n');
    }
    QCOMPARE(copied, watched);
}

void BenchImport::standInImport()
{
    const QString folder = m_env->root() + QStringLiteral("/db");
    QVERIFY(QDir().mkpath(folder));
    StandInBroker broker;
    broker.loadDatabase(folder);
    QVERIFY(!broker.databaseFile().isEmpty());
    const QString definition = m_env->root() + QStringLiteral("/dataFormatRT.dll");
    const auto writeAnswer = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // The next answer of the same second: every price moved, so every bar takes a trade.
    QByteArray next = m_answer;
    next.replace(".25,", ".75,");
    const QString nextFile = m_env->root() + QStringLiteral("/rt-next.txt");
    QVERIFY(writeAnswer(nextFile, next));
    // Answers of the minutes after: each one closes the bars of the one before.
    const int minutes = 5;
    QStringList minuteFiles;
    for (int m = 1; m <= minutes; ++m) {
        QByteArray later = m_answer;
        later.replace(
            ",11:45:", "," + QByteArray::number(11 + (45 + m) / 60) + ':' + QByteArray::number((45 + m) % 60) + ':');
        minuteFiles << m_env->root() + QStringLiteral("/rt-minute%1.txt").arg(m);
        QVERIFY(writeAnswer(minuteFiles.last(), later));
    }

    broker.import(0, m_answerFile, definition); // the first import stores its bars at once
    const int runs = 21;
    int run = 0;
    const double inMemory = medianMs(runs, [&] { broker.import(0, ++run % 2 ? nextFile : m_answerFile, definition); });
    run = 0;
    const double nextMinute = medianMs(minutes, [&] { broker.import(0, minuteFiles.at(run++), definition); });
    // At 700 ms polling a minute brings about 85 answers: one of them opens the minute, and about 6 more store
    // the bars being built (every 10 s), at about the cost of one that opens a minute.
    const double perAnswer = (78 * inMemory + 7 * nextMinute) / 85;
    const double alone = sqliteAlone(m_env->root() + QStringLiteral("/alone"));
    std::printf("stand-in import of %d trades: %.2f ms merging in memory (median of %d), %.2f ms opening the next "
                "minute and storing the bars of the last (median of %d); at 700 ms polling about %.2f ms an answer "
                "(target: within 15 ms). SQLite alone inserting the same rows: %.2f ms\n",
        int(m_symbols.size()), inMemory, runs, nextMinute, minutes, perAnswer, alone);

    // The rows did go in, once each.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(broker.databaseFile());
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT ticker) FROM quotes")) && q.next());
    QCOMPARE(q.value(0).toInt(), m_symbols.size() * minutes); // the last minute's bars, when they were stored
    QCOMPARE(q.value(1).toInt(), m_symbols.size());
}

// A trading day's stretch at 10,000 symbols (FEROLUX_STANDIN_MINUTES, 30 when unset), with the answers at 700 ms of
// a simulated clock: every answer brings a new trade of every symbol. Prints the stand-in's CPU per answer every five
// minutes beside the size of its store, which shows what grows with the store.
void BenchImport::standInDay()
{
    bool ok = false;
    int minutes = qEnvironmentVariableIntValue("FEROLUX_STANDIN_MINUTES", &ok);
    if (!ok || minutes < 5)
        minutes = 30;
    const QString folder = m_env->root() + QStringLiteral("/day");
    QVERIFY(QDir().mkpath(folder));
    const QString definition = m_env->root() + QStringLiteral("/dataFormatRT.dll");
    const QString file = m_env->root() + QStringLiteral("/rt-day.txt");
    qint64 simulatedMs = 0;
    StandInBroker broker;
    broker.setClock([&simulatedMs] { return simulatedMs; });
    broker.loadDatabase(folder);
    QVERIFY(!broker.databaseFile().isEmpty());

    const auto threadCpuMs = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const qint64 dayStartMs = (9 * 60 + 15) * 60000LL;
    std::vector<char> line(128);
    QByteArray answer;
    const QuoteLines::Watched watched(m_symbols);
    QuoteLines::Reading reading;
    double cpu = 0;
    int answers = 0;
    // The answers that open a minute, those that store the bars being built (ten seconds after the last store), and
    // the others, which only merge in memory.
    double minuteCpu = 0, storeCpu = 0;
    int minuteAnswers = 0, storeAnswers = 0;
    qint64 storedAtMs = -1;
    // Every answer's CPU by kind, for the medians of the whole stretch.
    std::vector<double> all, opening, storing, merging;
    std::printf("stand-in, %d symbols, an answer every 700 ms for %d minutes:\n", int(m_symbols.size()), minutes);
    for (int a = 0; simulatedMs < minutes * 60000LL; ++a, simulatedMs += 700) {
        const qint64 ms = dayStartMs + simulatedMs;
        const int h = int(ms / 3600000), m = int(ms / 60000 % 60), sec = int(ms / 1000 % 60);
        answer.truncate(0);
        for (int i = 0; i < m_symbols.size(); ++i) {
            const int n = std::snprintf(line.data(), line.size(), "NFO,SYM%d-I,20261218,%02d:%02d:%02d,%d.%02d,%d\n", i,
                h, m, sec, 1000 + i % 97 + a % 13, a % 100, 1 + (a + i) % 20);
            answer.append(line.data(), n);
        }
        // As the live import hands them over: the reader's lines, written to the import file.
        QuoteLines::read(answer, watched, reading);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(reading.importLines) == reading.importLines.size());
        out.close();
        const double before = threadCpuMs();
        broker.importWritten(0, file, definition, reading.importLines, reading.importLayout);
        const double spent = threadCpuMs() - before;
        cpu += spent;
        ++answers;
        all.push_back(spent);
        if (simulatedMs / 60000 != (simulatedMs - 700) / 60000) {
            minuteCpu += spent;
            ++minuteAnswers;
            opening.push_back(spent);
        } else if (storedAtMs < 0 || simulatedMs - storedAtMs >= 10000) {
            storeCpu += spent;
            ++storeAnswers;
            storing.push_back(spent);
        } else {
            merging.push_back(spent);
        }
        if (storedAtMs < 0 || simulatedMs - storedAtMs >= 10000)
            storedAtMs = simulatedMs;
        if ((simulatedMs + 700) / 300000 != simulatedMs / 300000) {
            std::printf("  minutes %2lld to %2lld: %.2f ms CPU per answer (%.1f opening a minute, %.1f storing, %.2f "
                        "merging); store %.1f MB\n",
                simulatedMs / 300000 * 5, simulatedMs / 300000 * 5 + 5, cpu / answers, minuteCpu / minuteAnswers,
                storeCpu / qMax(1, storeAnswers),
                (cpu - minuteCpu - storeCpu) / qMax(1, answers - minuteAnswers - storeAnswers),
                quoteStoreBytes(folder) / 1e6);
            std::fflush(stdout);
            cpu = minuteCpu = storeCpu = 0;
            answers = minuteAnswers = storeAnswers = 0;
        }
    }
    broker.saveDatabase();
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    double total = 0;
    for (const double spent : all)
        total += spent;
    std::printf("stand-in importWritten of %d lines: %.2f ms CPU per answer over %d answers; medians: %.2f ms merging "
                "in memory, %.2f ms with the 10 s store, %.2f ms opening a minute\n",
        int(m_symbols.size()), total / double(all.size()), int(all.size()), median(merging), median(storing),
        median(opening));
}

// SQLite's own rate for the import's rows: one prepared statement, one transaction, values bound from memory.
double BenchImport::sqliteAlone(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return 0;
    struct Row {
        std::string ticker, date, time;
        double close, volume;
    };
    std::vector<Row> rows;
    for (int i = 0; i < m_symbols.size(); ++i)
        rows.push_back({ m_symbols[i].toStdString(), "2026-12-18", "11:45:" + std::to_string(10 + i % 50), 1000.25 + i,
            double(i % 500 + 1) });

    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    const QByteArray file = QFile::encodeName(folder + QStringLiteral("/quotes.db"));
    if (sqlite3_open(file.constData(), &db) != SQLITE_OK || !exec(db, "PRAGMA journal_mode=WAL")
        || !exec(db, "PRAGMA synchronous=NORMAL")
        || !exec(db,
            "CREATE TABLE IF NOT EXISTS quotes (ticker TEXT NOT NULL, date TEXT NOT NULL, time TEXT NOT NULL, "
            "open REAL, high REAL, low REAL, close REAL, volume REAL, openint REAL, PRIMARY KEY (ticker, date, time))")
        || sqlite3_prepare_v2(db,
               "INSERT OR REPLACE INTO quotes (ticker, date, time, open, high, low, close, volume, openint) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               -1, &insert, nullptr)
            != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    const auto insertAll = [&] {
        exec(db, "BEGIN");
        for (const Row& r : rows) {
            sqlite3_bind_text(insert, 1, r.ticker.data(), int(r.ticker.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, r.date.data(), int(r.date.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, r.time.data(), int(r.time.size()), SQLITE_STATIC);
            for (int column = 4; column <= 7; ++column)
                sqlite3_bind_double(insert, column, r.close);
            sqlite3_bind_double(insert, 8, r.volume);
            sqlite3_bind_double(insert, 9, 0);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        exec(db, "COMMIT");
    };
    insertAll();
    const double ms = medianMs(21, insertAll);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ms;
}

QTEST_GUILESS_MAIN(BenchImport)
#include "bench_import.moc"
