// The single-instance check, seen from outside: the test re-runs itself as a child that builds the main window
// while dummy processes with the program's name in their executable name are running.
#include "mainwindow/amibrokerlivedata2.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

// Turns this executable into the child process. main() looks for it before QTest sees the
// arguments.
const char childArgument[] = "--build-window";

// The child: prints every box it is shown (endProcessNow() gives no chance afterwards), answers it, and says
// whether the window got built.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestEnvironment env;
    TestDatabase db;
    if (db.isReady())
        FeroluxConfig::setCurrent(db.config());
    // A modal box runs its own event loop inside the window's constructor, so only something
    // driven by events can answer it. The timer looks for an open box every 20 ms.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("BOX %s|%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
            std::fflush(stdout);
            box->button(QMessageBox::Ok)->click();
        }
    });
    boxes.start(20);
    {
        amibrokerlivedata2 window;
        std::printf("BUILT\n");
        std::fflush(stdout);
    }
    // Differs from the 0 that check() expects of a refused start, so a child that got past the
    // window cannot pass as refused.
    return 3;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
};

void TestSingleInstance::check_data()
{
    QTest::addColumn<QStringList>("dummies");
    QTest::addColumn<bool>("refused");
    QTest::newRow("one other copy") << QStringList { "ferolux" } << false;
    QTest::newRow("two copies") << QStringList { "ferolux", "ferolux-dummy" } << true;
    // The name is matched anywhere in the executable name and without regard to case, so both
    // dummies count and reach the limit of two.
    QTest::newRow("any letter case, inside other names") << QStringList { "FEROLUX-tool", "myFeRoLuXhelper" } << true;
    QTest::newRow("no copy") << QStringList() << false;
}

void TestSingleInstance::check()
{
    QFETCH(QStringList, dummies);
    QFETCH(bool, refused);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<QProcess*> running;
    const auto stopDummies = [&running] {
        for (QProcess* process : running) {
            process->kill();
            process->waitForFinished(5000);
            delete process;
        }
        running.clear();
    };
    for (const QString& name : dummies) {
        const QString program = dir.filePath(name);
        // The check goes by executable name, so each dummy is a real copy of sleep under the
        // wanted name. QFile::copy() keeps the permissions, which leaves it executable.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
        auto* process = new QProcess;
        running << process;
        process->start(program, { QStringLiteral("60") });
        QVERIFY(process->waitForStarted(5000));
    }

    QProcess child;
    // The child's warnings go to this test's own stderr. Only stdout is captured, so nothing else
    // can get in front of the BOX line that startsWith() looks for.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(childArgument) });
    // The result is kept and checked only after stopDummies(), since a failing QVERIFY would
    // return at once and leave the dummies running.
    const bool finished = child.waitForFinished(120000);
    stopDummies();
    QVERIFY(finished);
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QString box = QStringLiteral(
        "BOX Already Running|An Instance of Application is already Running...\n Close it to use here. Quiting!\n");
    if (refused) {
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(output.startsWith(box), qPrintable(output));
        QVERIFY(!output.contains(QStringLiteral("BUILT")));
    } else {
        QVERIFY2(!output.contains(QStringLiteral("Already Running")), qPrintable(output));
        // Without this variable the child may have no database to build the window on, so only the
        // absence of the refusal is checked.
        if (qEnvironmentVariableIsSet("FEROLUX_TEST_DB_PORT"))
            QVERIFY2(output.contains(QStringLiteral("BUILT")), qPrintable(output));
    }
}

int main(int argc, char** argv)
{
    // Must come before the QApplication below, because runChild() creates its own and a process
    // may have only one.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], childArgument) == 0)
            return runChild(argc, argv);
    QApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
