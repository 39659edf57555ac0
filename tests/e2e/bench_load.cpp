// The real program under load: 10,000 watched symbols against vendor-sim (a catalogue of 10,000 futures) for three
// minutes, on a private X server, with the stand-in broker importing every answer. Prints the program's CPU time
// per live answer (from /proc/<pid>/stat) over the first and the last 30 s, its resident memory and the size of
// the stand-in's quote store beside the targets. Figures only.
#include "support/lists.h"
#include "support/realprogram.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"
#include "support/vendorsim.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int watchedCount = 10000;
constexpr int runMs = 180000;
constexpr int windowMs = 30000; // the first and the last stretch compared

// User plus system CPU time of a process in milliseconds; -1 when it cannot be read.
double cpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble(); // utime, stime
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident memory in MB, from /proc/<pid>/status.
double residentMb(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

class BenchLoad : public QObject {
    Q_OBJECT
private slots:
    void tenThousandWatchedForThreeMinutes();
};

void BenchLoad::tenThousandWatchedForThreeMinutes()
{
    if (qEnvironmentVariable("FEROLUX_BINARY").isEmpty())
        QFAIL("FEROLUX_BINARY is not set");
    TestEnvironment env;
    env.installDataFiles();
    TestDatabase db;
    QVERIFY2(db.isReady(), qPrintable(db.error()));

    const NumberedWatchList watched(watchedCount, QStringLiteral("FUTURE"), 0, QStringLiteral("-I"));
    QTemporaryDir dir;
    const QString catalogueFile = dir.filePath(QStringLiteral("catalogue.csv"));
    QVERIFY(watched.writeCatalogue(catalogueFile));

    const QString userId = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    const QString key = QStringLiteral("K") + QUuid::createUuid().toString(QUuid::Id128).left(20);
    VendorSim sim({ "--port", "0", "--probe-port", "0", "--verbose", "--uid", userId, "--hash", key, "--symbols",
        catalogueFile });
    QVERIFY(sim.isReady());
    QVERIFY(db.addAccount(QStringLiteral("OTHER,") + userId, key, sim.hostPort() + QStringLiteral("/rt/get"),
        sim.hostPort() + QStringLiteral("/rt/post"), sim.hostPort() + QStringLiteral("/backfill")));
    QVERIFY(db.setUpdate(QStringLiteral("4.02"), QString()));
    const FeroluxConfig c = db.config();
    env.writeConfigFile({
        { QStringLiteral("database/host"), c.databaseHost },
        { QStringLiteral("database/port"), QString::number(c.databasePort) },
        { QStringLiteral("database/name"), c.databaseName },
        { QStringLiteral("database/user"), c.databaseUser },
        { QStringLiteral("database/password"), c.databasePassword },
        { QStringLiteral("services/probeHost"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("services/probePort"), QString::number(sim.probePort()) },
        { QStringLiteral("services/backfillFileServer"), sim.hostPort() },
        { QStringLiteral("services/vendorSite"), QStringLiteral("www.example.com") },
    });
    {
        QSettings settings(env.settingsDir() + QStringLiteral("/Ferolux Company/Ferolux.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("value"), userId);
        settings.setValue(QStringLiteral("selectedSymbolsList"), watched.symbols);
        settings.setValue(QStringLiteral("corrExchList"), watched.exchanges);
        settings.setValue(QStringLiteral("disableAutoBackfill5"), true);
    }

    VirtualDisplay display;
    QVERIFY2(display.isReady(), "Xvfb did not start");
    RealProgram program(display.display());
    QVERIFY(program.start());
    QVERIFY2(!program.waitForWindow(QStringLiteral("\\(Ferolux 4\\.02 M\\)$"), 60000).isEmpty(),
        program.describe().constData());

    const auto answers = [&sim] {
        int count = 0;
        for (const QString& line : sim.requestLog())
            count += (line.startsWith(QLatin1String("GET /rt/")) || line.startsWith(QLatin1String("POST /rt/")))
                && line.contains(QLatin1String(" -> 200 "));
        return count;
    };
    // Past the start: the first answers have arrived and the table is built.
    QVERIFY2(waitUntil([&] { return answers() >= 3; }, 60000),
        qPrintable(
            QString::fromUtf8(program.describe()) + sim.requestLog().mid(0, 5).join(QLatin1Char('\n')).left(2000)));
    // CPU per answer over a stretch of the run.
    struct Stretch {
        double cpuMs = 0;
        int answers = 0;
        double perAnswer() const { return answers > 0 ? cpuMs / answers : -1; }
    };
    const auto measure = [&](int ms) {
        const int answersBefore = answers();
        const double cpuBefore = cpuMs(program.pid());
        QTest::qWait(ms);
        return Stretch { cpuMs(program.pid()) - cpuBefore, answers() - answersBefore };
    };
    const Stretch first = measure(windowMs);
    const Stretch middle = measure(runMs - 2 * windowMs);
    const Stretch last = measure(windowMs);
    QVERIFY2(program.isRunning(), program.describe().constData());
    const double resident = residentMb(program.pid());
    const double storeMb = quoteStoreBytes(env.root() + QStringLiteral("/Amibroker/FLX1000")) / 1e6;
    QVERIFY(first.answers > 0 && last.answers > 0);
    const int answered = first.answers + middle.answers + last.answers;
    std::printf("real program, %d watched symbols, %d s: %d answers, %.1f ms CPU per answer over the run\n",
        watchedCount, runMs / 1000, answered, (first.cpuMs + middle.cpuMs + last.cpuMs) / answered);
    std::printf(
        "  first %d s: %d answers, %.1f ms CPU per answer\n", windowMs / 1000, first.answers, first.perAnswer());
    std::printf("  last  %d s: %d answers, %.1f ms CPU per answer (target: under 25 ms), %.2f times the first "
                "(target: at most 1.2)\n",
        windowMs / 1000, last.answers, last.perAnswer(), last.perAnswer() / first.perAnswer());
    std::printf("  %.0f MB resident (target: under 150 MB); quote store %.1f MB with its log (target: under 10 MB)\n",
        resident, storeMb);
    std::fflush(stdout);
    program.kill();
}

QTEST_GUILESS_MAIN(BenchLoad)
#include "bench_load.moc"
