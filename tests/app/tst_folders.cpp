// Emptying a folder: what goes, what stays outside it, how the path may be spelled, and trees of any depth.
#include "app/folders.h"
#include "platform/platform.h"
#include "support/testfiles.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

class tst_folders : public QObject {
    Q_OBJECT
private slots:
    void emptiesWithoutReachingOutside_data();
    void emptiesWithoutReachingOutside();
    void fullFolderGoesAsideAndAway();
    void onlyItsOwnAsideFoldersGo_data();
    void onlyItsOwnAsideFoldersGo();
    void anyTreeGoes_data();
    void anyTreeGoes();
    void removerTakesEachTreeOnce();
    void sizeProbeMeasuresOffTheCaller();
    void sizeProbeStopsItsWalkWhenItGoes();
};

namespace {

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A chain of depth folders of the given name as parent/name/name/..., built a few hundred characters at a time
// and moved down whole, since no single path may be that long. Its bottom holds a read-only file, a read-only
// folder with a file in it, and links to a folder and a file outside. False when any step failed.
bool makeChain(const QString& parent, const QString& name, int depth, const QString& outside)
{
    const int step = qMax(1, 800 / (int(name.size()) + 1));
    const auto piece = [&name](int levels) {
        QStringList names;
        for (int i = 0; i < levels; ++i)
            names << name;
        return names.join(QLatin1Char('/'));
    };
    const QString held = parent + QStringLiteral("/held");
    int levels = qMin(step, depth);
    const QString bottom = held + QLatin1Char('/') + piece(levels);
    const QString readOnlyFolder = bottom + QStringLiteral("/ro");
    if (!QDir().mkpath(bottom) || !writeFile(bottom + QStringLiteral("/readonly.txt"), "r")
        || !QFile::setPermissions(bottom + QStringLiteral("/readonly.txt"), QFile::ReadOwner)
        || !writeFile(readOnlyFolder + QStringLiteral("/in.txt"), "r")
        || !QFile::setPermissions(readOnlyFolder, QFile::ReadOwner | QFile::ExeOwner)
        || !QFile::link(outside, bottom + QStringLiteral("/dirlink"))
        || !QFile::link(outside + QStringLiteral("/RELIANCE.txt"), bottom + QStringLiteral("/filelink")))
        return false;
    while (levels < depth) {
        const int more = qMin(step, depth - levels);
        const QString next = parent + QStringLiteral("/next");
        const QString nextBottom = next + QLatin1Char('/') + piece(more);
        if (!QDir().mkpath(nextBottom)
            || !QDir().rename(held + QLatin1Char('/') + name, nextBottom + QLatin1Char('/') + name)
            || !QDir().rmdir(held) || !QDir().rename(next, held))
            return false;
        levels += more;
    }
    return QDir().rename(held + QLatin1Char('/') + name, parent + QLatin1Char('/') + name) && QDir().rmdir(held);
}

} // namespace

void tst_folders::emptiesWithoutReachingOutside_data()
{
    QTest::addColumn<QString>("layout"); // "link": the folder is a link to outside; "inner": links inside it
    QTest::addColumn<QString>("suffix"); // how the caller spells the end of the path
    for (const char* suffix : { "", "/", "//", "/." }) {
        QTest::addRow("folder is a link, spelled '%s'", suffix) << "link" << suffix;
        QTest::addRow("links inside, spelled '%s'", suffix) << "inner" << suffix;
    }
    QTest::newRow("a file where the folder belongs") << "file"
                                                     << "";
    QTest::newRow("missing folder") << "missing"
                                    << "/";
}

void tst_folders::emptiesWithoutReachingOutside()
{
    QFETCH(QString, layout);
    QFETCH(QString, suffix);
    QTemporaryDir base;
    const QString outside = base.filePath(QStringLiteral("moved"));
    QVERIFY(writeFile(outside + QStringLiteral("/RELIANCE.txt"), "the user's"));
    QVERIFY(writeFile(outside + QStringLiteral("/sub/TCS.txt"), "the user's too"));
    const QStringList outsideBefore = treeOf(outside);
    const QString folder = base.filePath(QStringLiteral("Backfill"));

    if (layout == QLatin1String("link")) {
        QVERIFY(QFile::link(outside, folder));
    } else if (layout == QLatin1String("inner")) {
        QVERIFY(writeFile(folder + QStringLiteral("/ACC.txt"), "unpacked"));
        QVERIFY(writeFile(folder + QStringLiteral("/deep/er/M&M.txt"), "unpacked"));
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/dirlink")));
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/deep/dirlink")));
        QVERIFY(QFile::link(outside + QStringLiteral("/RELIANCE.txt"), folder + QStringLiteral("/filelink")));
        QVERIFY(QFile::link(base.filePath(QStringLiteral("nowhere")), folder + QStringLiteral("/dangling")));
        QVERIFY(writeFile(folder + QStringLiteral("/readonly.txt"), "r"));
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/readonly.txt"), QFile::ReadOwner));
    } else if (layout == QLatin1String("file")) {
        QVERIFY(writeFile(folder, "not a folder"));
    }

    QVERIFY(Folders::emptyFolder(folder + suffix));
    const QFileInfo info(folder);
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isDir());
    QCOMPARE(treeOf(folder), QStringList());
    QCOMPARE(treeOf(outside), outsideBefore);
    QCOMPARE(readFile(outside + QStringLiteral("/RELIANCE.txt")), QByteArray("the user's"));
    // Whatever was set aside is gone after, and only it.
    Folders::waitForRemovals();
    QCOMPARE(entriesOf(base.path()), QStringList({ "Backfill", "moved" }));
    QCOMPARE(treeOf(outside), outsideBefore);
}

void tst_folders::fullFolderGoesAsideAndAway()
{
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("Backfill"));
    for (int i = 0; i < 3000; ++i)
        QVERIFY(writeFile(folder + QStringLiteral("/S%1.txt").arg(i), "x"));
    // One left by a program that ended while it was deleting; a look-alike of another folder stays.
    QVERIFY(writeFile(Folders::asidePrefix(folder) + QStringLiteral("1234/OLD.txt"), "x"));
    QVERIFY(writeFile(base.filePath(QStringLiteral(".Other.removing-1/KEEP.txt")), "x"));

    QVERIFY(Folders::emptyFolder(folder));
    QCOMPARE(treeOf(folder), QStringList());
    Folders::waitForRemovals();
    QCOMPARE(entriesOf(base.path()), QStringList({ ".Other.removing-1", "Backfill" }));
}

void tst_folders::onlyItsOwnAsideFoldersGo_data()
{
    QTest::addColumn<QString>("name"); // of the folder emptied
    QTest::addColumn<QString>("other"); // of a folder beside it, whose aside folder stays
    QTest::newRow("[ in the name") << "Back[fill]"
                                   << "Backf";
    QTest::newRow("* in the name") << "B*"
                                   << "Backfill";
    QTest::newRow("? in the name") << "Backfil?"
                                   << "Backfill";
    QTest::newRow("the name in another case") << "backfill"
                                              << "Backfill";
    QTest::newRow("a name that goes on as an aside name") << "Backfill"
                                                          << "Backfill.removing-1";
}

void tst_folders::onlyItsOwnAsideFoldersGo()
{
    QFETCH(QString, name);
    QFETCH(QString, other);
    QTemporaryDir base;
    if (name.compare(other, Platform::fileNameCase(base.path())) == 0)
        QSKIP("the file system here holds no two names that differ only in case");
    const QString folder = base.filePath(name);
    QVERIFY(writeFile(folder + QStringLiteral("/S.txt"), "x"));
    QVERIFY(writeFile(Folders::asidePrefix(folder) + QStringLiteral("5a/OLD.txt"), "x"));
    const QString othersAside = Folders::asidePrefix(base.filePath(other)) + QStringLiteral("77");
    QVERIFY(writeFile(othersAside + QStringLiteral("/KEEP.txt"), "x"));

    QVERIFY(Folders::emptyFolder(folder));
    Folders::waitForRemovals();
    QStringList expected { name, QFileInfo(othersAside).fileName() };
    expected.sort();
    QCOMPARE(entriesOf(base.path()), expected);
    QCOMPARE(treeOf(folder), QStringList());
    QCOMPARE(readFile(othersAside + QStringLiteral("/KEEP.txt")), QByteArray("x"));
}

void tst_folders::anyTreeGoes_data()
{
    QTest::addColumn<QString>("name"); // of every folder in the chain
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("earlierRun"); // the chain was set aside by an earlier run, the folder is empty now
    QTest::newRow("3,000-level chain") << "d" << 3000 << false;
    QTest::newRow("long names") << QString(250, QLatin1Char('n')) << 40 << false;
    QTest::newRow("3,000-level chain left by an earlier run") << "d" << 3000 << true;
}

void tst_folders::anyTreeGoes()
{
    QFETCH(QString, name);
    QFETCH(int, depth);
    QFETCH(bool, earlierRun);
    QTemporaryDir base;
    const QString outside = base.filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(outside + QStringLiteral("/RELIANCE.txt"), "the user's"));
    const QStringList outsideBefore = treeOf(outside);
    const QString folder = base.filePath(QStringLiteral("Backfill"));
    const QString parent = earlierRun ? Folders::asidePrefix(folder) + QStringLiteral("99") : folder;
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(parent));
    QVERIFY(makeChain(parent, name, depth, outside));
    QVERIFY(writeFile(parent + QStringLiteral("/ACC.txt"), "unpacked"));

    QVERIFY(Folders::emptyFolder(folder));
    Folders::waitForRemovals();
    QCOMPARE(entriesOf(base.path()), QStringList({ "Backfill", "outside" }));
    QCOMPARE(treeOf(folder), QStringList());
    QCOMPARE(treeOf(outside), outsideBefore);
    QCOMPARE(readFile(outside + QStringLiteral("/RELIANCE.txt")), QByteArray("the user's"));
}

void tst_folders::removerTakesEachTreeOnce()
{
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("Backfill"));
    Folders::holdRemovals(true);
    QVERIFY(writeFile(folder + QStringLiteral("/first/A.txt"), "x"));
    QVERIFY(Folders::emptyFolder(folder));
    QVERIFY(writeFile(folder + QStringLiteral("/second/B.txt"), "x"));
    QVERIFY(Folders::emptyFolder(folder)); // finds the first aside folder again, still waiting
    QVERIFY(Folders::emptyFolder(folder)); // empty: nothing new
    const QStringList pending = Folders::removalsPending();
    Folders::holdRemovals(false);

    QCOMPARE(pending.size(), 2);
    QVERIFY(pending.at(0) != pending.at(1));
    for (const QString& path : pending)
        QVERIFY2(path.startsWith(Folders::asidePrefix(folder)), qPrintable(path));
    Folders::waitForRemovals();
    QCOMPARE(Folders::removalsPending(), QStringList());
    QCOMPARE(entriesOf(base.path()), QStringList({ "Backfill" }));
}

void tst_folders::sizeProbeMeasuresOffTheCaller()
{
    QTemporaryDir base;
    QVERIFY(writeFile(base.filePath(QStringLiteral("a/1.txt")), "abc"));
    QVERIFY(writeFile(base.filePath(QStringLiteral("a/b/2.txt")), "defg"));
    QVERIFY(QFile::link(base.filePath(QStringLiteral("a/1.txt")), base.filePath(QStringLiteral("a/link"))));
    Folders::SizeProbe probe(base.filePath(QStringLiteral("a")));
    QCOMPARE(probe.latest(), qint64(0)); // the first walk has only begun
    QTRY_COMPARE_WITH_TIMEOUT(probe.latest(), qint64(7), 60000);
}

// A probe that goes while its walk is under way stops the walk and waits for its thread: nothing of it is left
// running, to outlive the probe or the program.
void tst_folders::sizeProbeStopsItsWalkWhenItGoes()
{
    QTemporaryDir base;
    QVERIFY(writeFile(base.filePath(QStringLiteral("a/1.txt")), "abc"));
    std::atomic<bool> stopped { false };
    {
        QSemaphore walking;
        Folders::SizeProbe probe(
            base.filePath(QStringLiteral("a")), [&](const QString&, const std::atomic<bool>& stop) {
                walking.release();
                while (!stop)
                    std::this_thread::yield();
                QThread::msleep(20); // a walk that takes its time to end is waited for all the same
                stopped = true;
                return qint64(3);
            });
        QCOMPARE(probe.latest(), qint64(0));
        QVERIFY(walking.tryAcquire(1, 60000));
    }
    QVERIFY(stopped);

    // The walk itself ends at the next entry once told to stop.
    const std::atomic<bool> stop { true };
    QCOMPARE(Folders::bytesIn(base.filePath(QStringLiteral("a")), &stop), qint64(0));
    QCOMPARE(Folders::bytesIn(base.filePath(QStringLiteral("a"))), qint64(3));
}

QTEST_GUILESS_MAIN(tst_folders)
#include "tst_folders.moc"
