// FeroluxUpdator.sh as the program starts it: the running version's files aside, the staged ones in, the new
// version started, and put back when it does not show its main window.
#include "support/childprocess.h"
#include "support/testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int limitMs = 120000;

using Tree = QMap<QString, QByteArray>; // relative path: content

// Every file under the folder, links and all, as path and content.
Tree readTree(const QString& folder)
{
    Tree tree;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return tree;
}

bool writeTree(const QString& folder, const Tree& tree)
{
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const QString path = QDir(folder).filePath(it.key());
        if (!QDir().mkpath(QFileInfo(path).path()) || !writeFile(path, it.value()))
            return false;
        if (it.key() == QLatin1String("ferolux"))
            QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
    return true;
}

// A program that notes its start in the file STARTS names, then does what its kind says.
QByteArray fixtureProgram(const QByteArray& name, const QByteArray& then)
{
    return "#!/bin/sh\n" + then + "\necho " + name + " >> \"$STARTS\"\n";
}

} // namespace

class tst_updatescript : public QObject {
    Q_OBJECT
private slots:
    void newVersionStartsOrIsPutBack_data();
    void newVersionStartsOrIsPutBack();
};

void tst_updatescript::newVersionStartsOrIsPutBack_data()
{
    QTest::addColumn<QByteArray>("newStart"); // what the new program does before it notes its start
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QByteArray>("startsNoted");
    QTest::newRow("shows its main window") << QByteArray("printf '4.10\\n' > \"$MARK\"") << true << QByteArray("new\n");
    QTest::newRow("exits at once") << QByteArray("echo new-failed >> \"$STARTS\"; exit 1") << false
                                   << QByteArray("new-failed\nold\n");
    // Never marks a good start: ended at the limit (one second here).
    QTest::newRow("hangs") << QByteArray("exec sleep 600") << false << QByteArray("old\n");
}

void tst_updatescript::newVersionStartsOrIsPutBack()
{
    QFETCH(QByteArray, newStart);
    QFETCH(bool, kept);
    QFETCH(QByteArray, startsNoted);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString target = base.filePath(QStringLiteral("program"));
    const QString staging = target + QStringLiteral("/FeroluxUpdate.staging");
    const QString archive = target + QStringLiteral("/FeroluxUpdate.zip");
    const QString mark = base.filePath(QStringLiteral("FeroluxStarted.txt"));
    const QString note = base.filePath(QStringLiteral("FeroluxUpdateFailed.txt"));
    const QString starts = base.filePath(QStringLiteral("starts.txt"));

    const Tree oldRelease { { "ferolux", fixtureProgram("old", "") }, { "libcore.so", "old core" },
        { "plugins/platform.so", "old platform" }, { "plugins/old-only.so", "dropped by 4.10" } };
    const Tree newRelease { { "ferolux", fixtureProgram("new", newStart) }, { "libcore.so", "new core, longer" },
        { "plugins/platform.so", "new platform" }, { "libnew.so", "new in 4.10" } };
    QVERIFY(writeTree(target, oldRelease));
    QVERIFY(writeFile(target + QStringLiteral("/trader-notes.txt"), "not the release's"));
    QVERIFY(writeTree(staging + QStringLiteral("/update"), newRelease));
    QVERIFY(QFile::copy(QStringLiteral(FEROLUX_SOURCE_DIR "/resources/update/FeroluxUpdator.sh"),
        staging + QStringLiteral("/FeroluxUpdator.sh")));
    QVERIFY(writeFile(archive, "the archive"));
    QVERIFY(writeFile(note, "4.05\ntold\n")); // of an earlier update

    // The program that runs the update: the script waits for it to end.
    ChildProcess running;
    running.start(QStringLiteral("sleep"), { QStringLiteral("600") });
    QVERIFY(running.waitForStarted(limitMs));

    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STARTS"), starts);
    environment.insert(QStringLiteral("MARK"), mark);
    script.setProcessEnvironment(environment);
    script.setWorkingDirectory(target);
    script.start(QStringLiteral("/bin/sh"),
        { staging + QStringLiteral("/FeroluxUpdator.sh"), target, staging, QStringLiteral("ferolux"),
            QString::number(running.processId()), QStringLiteral("4.10"), mark, note, QStringLiteral("1"), archive });
    QVERIFY(script.waitForFinished(limitMs));
    QCOMPARE(script.exitCode(), 0);
    // It returned at once; its second run waits while the program runs, so nothing has moved.
    Tree expected = oldRelease;
    expected.insert(QStringLiteral("trader-notes.txt"), "not the release's");
    for (auto it = newRelease.begin(); it != newRelease.end(); ++it)
        expected.insert(QStringLiteral("FeroluxUpdate.staging/update/") + it.key(), it.value());
    expected.insert(QStringLiteral("FeroluxUpdate.staging/FeroluxUpdator.sh"),
        readFile(QStringLiteral(FEROLUX_SOURCE_DIR "/resources/update/FeroluxUpdator.sh")));
    expected.insert(QStringLiteral("FeroluxUpdate.zip"), "the archive");
    QCOMPARE(readTree(target), expected);

    running.kill();
    QVERIFY(running.waitForFinished(limitMs));

    // The last start noted is the version that goes on; the script is done once its folders are gone.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return readFile(starts) == startsNoted && !QFileInfo::exists(staging)
                         && !QFileInfo::exists(target + QStringLiteral("/FeroluxUpdate.old"))
                         && !QFileInfo::exists(archive);
                 },
                 limitMs),
        readFile(starts).constData());

    // Byte for byte one release or the other, with the files of neither left as they were.
    Tree release = kept ? newRelease : oldRelease;
    // A folder of the release is replaced whole, so the plugin 4.10 dropped goes with the old folder.
    release.insert(QStringLiteral("trader-notes.txt"), "not the release's");
    QCOMPARE(readTree(target), release);
    // The note names the version that did not start; a good start leaves none, not even an earlier one.
    if (kept)
        QVERIFY(!QFileInfo::exists(note));
    else
        QCOMPARE(readFile(note), QByteArray("4.10\n"));
}

QTEST_GUILESS_MAIN(tst_updatescript)
#include "tst_updatescript.moc"
