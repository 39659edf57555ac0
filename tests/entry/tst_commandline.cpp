// The program's own options, answered without a display: the real binary started with no DISPLAY and no Qt
// platform, as a script or a support desk would run it.
#include <QProcess>
#include <QtTest>

class tst_commandline : public QObject {
    Q_OBJECT
private slots:
    void option_data();
    void option();
};

void tst_commandline::option_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("--version") << "--version"
                               << "Ferolux " FEROLUX_VERSION;
    QTest::newRow("--help") << "--help"
                            << "Usage: ferolux [--version | --help]";
    QTest::newRow("-h") << "-h"
                        << "Usage: ferolux [--version | --help]";
}

void tst_commandline::option()
{
    QFETCH(QString, option);
    QFETCH(QString, firstLine);
    const QString binary = qEnvironmentVariable("FEROLUX_BINARY");
    QVERIFY2(!binary.isEmpty(), "FEROLUX_BINARY is not set");
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("FEROLUX_ROOT"), root.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary, { option });
    QVERIFY(program.waitForFinished(120000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), firstLine);
    QVERIFY2(program.readAllStandardError().isEmpty(), "nothing on standard error");
    // Nothing was made in the data root: no log, no settings.
    QVERIFY(QDir(root.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

QTEST_GUILESS_MAIN(tst_commandline)
#include "tst_commandline.moc"
