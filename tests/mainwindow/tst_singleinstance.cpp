// The single-instance check, seen from outside: the test re-runs itself as a child that builds the main window
// on a given data root, beside other processes: a copy of the program on that data root or on another one
// (here the test itself, holding a data root as the program does), or a process that only shares its name.
#include "app/singleinstance.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "platform/platform.h"
#include "platform/processrunner.h"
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

const char windowArgument[] = "--build-window";
const char holderArgument[] = "--hold-data-root";

// The child: builds the window on the data root it is given, prints every box it is shown (endProcessNow()
// gives no chance afterwards), answers it, and says whether the window got built.
int buildWindow(int argc, char** argv, const QByteArray& root)
{
    QApplication app(argc, argv);
    TestEnvironment env;
    qputenv("FEROLUX_ROOT", root);
    TestDatabase db;
    if (db.isReady())
        FeroluxConfig::setCurrent(db.config());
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
    return 3;
}

// Another copy: takes the data root (FEROLUX_ROOT) as the program's check does, says so, and keeps it until
// it is ended.
int holdDataRoot(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProcessRunner runner;
    const bool other = Platform::anotherCopyRuns(runner, 30000, &SingleInstance::anotherCopyRuns);
    std::printf(other ? "REFUSED\n" : "HELD\n");
    std::fflush(stdout);
    QThread::sleep(120);
    return 0;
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
    QTest::addColumn<QString>("other"); // what runs beside the new copy
    QTest::addColumn<bool>("refused");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("a copy on the same data root") << "same root" << true;
    QTest::newRow("a copy on another data root") << "other root" << false;
    QTest::newRow("a killed copy on the same data root") << "killed" << false;
    QTest::newRow("processes that only share the name") << "name twins" << false;
}

void TestSingleInstance::check()
{
    QFETCH(QString, other);
    QFETCH(bool, refused);

    QTemporaryDir root, otherRoot, bin;
    QVERIFY(root.isValid() && otherRoot.isValid() && bin.isValid());
    std::vector<std::unique_ptr<QProcess>> running;
    auto stopAll = [&running] {
        for (auto& process : running) {
            process->kill();
            process->waitForFinished(30000);
        }
        running.clear();
    };
    auto startHolder = [&](const QString& dataRoot) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FEROLUX_ROOT"), dataRoot);
        process->setProcessEnvironment(env);
        process->start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(holderArgument) });
        const bool held = process->waitForReadyRead(60000) && process->readLine() == "HELD\n";
        running.push_back(std::move(process));
        return held;
    };
    if (other == QLatin1String("same root") || other == QLatin1String("killed"))
        QVERIFY(startHolder(root.path()));
    if (other == QLatin1String("killed"))
        stopAll();
    if (other == QLatin1String("other root"))
        QVERIFY(startHolder(otherRoot.path()));
    if (other == QLatin1String("name twins")) {
        for (const QString& name : { QStringLiteral("ferolux"), QStringLiteral("FEROLUX-dummy") }) {
            const QString program = bin.filePath(name);
            QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
            running.push_back(std::make_unique<QProcess>());
            running.back()->start(program, { QStringLiteral("120") });
            QVERIFY(running.back()->waitForStarted(30000));
        }
    }

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(windowArgument), root.path() });
    const bool finished = child.waitForFinished(240000);
    stopAll();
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
        if (qEnvironmentVariableIsSet("FEROLUX_TEST_DB_PORT"))
            QVERIFY2(output.contains(QStringLiteral("BUILT")), qPrintable(output));
    }
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], windowArgument) == 0 && i + 1 < argc)
            return buildWindow(argc, argv, argv[i + 1]);
        if (qstrcmp(argv[i], holderArgument) == 0)
            return holdDataRoot(argc, argv);
    }
    QApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
