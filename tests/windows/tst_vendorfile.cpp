// The release step's check of a vendor's ferolux.ini reads the program's own list of keys: for every file it
// accepts what the program accepts and refuses what the program refuses, naming the same keys and ranges, and
// never a value. The packaging refuses such a file, and a certificate that cannot sign, before anything is packed.
#include "app/config.h"
#include "support/testfiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the release shell scripts as child processes and judges them by exit code and merged
// output. One table of file contents goes through both loadConfig and the script, so a rule
// changed on one side alone fails a row here. The packaging tests always name an executable that
// does not exist, so a run that passes its checks still stops early, and its message tells how far
// it got. Most inputs are edits of the complete file below, which starts with a comment line and
// has = and ; inside its password.
const QByteArray complete = "; Example Markets\n[database]\nhost = db.example\nname = accounts\nuser = reader\n"
                            "password = s3cr3t=;x\n[services]\nprobeHost = probe.example\n"
                            "backfillFileServer = files.example\nvendorSite = www.example.com\n";

// Widens each byte with a zero byte after it, so '[' becomes 5B 00. That is right for ASCII text
// only; a multi-byte UTF-8 character in the input would come out as several wrong ones.
QByteArray utf16le(const QByteArray& text, bool mark)
{
    QByteArray bytes = mark ? QByteArray("\xFF\xFE") : QByteArray();
    for (const char c : text)
        bytes += QByteArray(1, c) + '\0';
    return bytes;
}

// The line lands after the last key of complete, which is in [services]. To reach another section
// it must open that section itself, as "[database]\nport = 65536" does; the reopened section then
// adds to the first one.
QByteArray with(const QByteArray& line) { return complete + line + '\n'; }

// An exitCode of -1 means that the script did not start, crashed or ran out of time, so such a run
// matches neither the 0 nor the 1 the tests expect.
struct Check {
    int exitCode = -1;
    QString output;
};

// package.sh with the vendor's file and the options after it; no executable to pack, so it fails even when it
// gets past its checks.
Check package(const QTemporaryDir& dir, const QStringList& options, const QProcessEnvironment& env)
{
    QProcess package;
    package.setProcessChannelMode(QProcess::MergedChannels);
    package.setProcessEnvironment(env);
    package.start(QStringLiteral("bash"),
        QStringList { QStringLiteral(FEROLUX_SOURCE_DIR "/tools/release/package.sh"),
            dir.filePath(QStringLiteral("none.exe")), QStringLiteral("4.02"), QStringLiteral("4.2.0.0"),
            dir.filePath(QStringLiteral("win64")), QStringLiteral(FEROLUX_SOURCE_DIR),
            dir.filePath(QStringLiteral("out")), dir.filePath(QStringLiteral("vendor.ini")) }
            + options);
    Check result;
    if (package.waitForFinished(60000) && package.exitStatus() == QProcess::NormalExit)
        result.exitCode = package.exitCode();
    // Read even after a timeout, so the failure message shows what the script printed until then.
    result.output = QString::fromUtf8(package.readAll());
    return result;
}

// With out given, the script also writes the converted file there. The argument is left off when
// empty, because an empty string would still reach the script as an argument.
Check vendorCheck(const QString& file, const QString& out = QString())
{
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments { QStringLiteral(FEROLUX_SOURCE_DIR "/tools/release/vendor-ini.sh"), file };
    if (!out.isEmpty())
        arguments << out;
    check.start(QStringLiteral("bash"), arguments);
    Check result;
    if (check.waitForFinished(30000) && check.exitStatus() == QProcess::NormalExit)
        result.exitCode = check.exitCode();
    result.output = QString::fromUtf8(check.readAll());
    return result;
}

} // namespace

class tst_vendorfile : public QObject {
    Q_OBJECT
private slots:
    void agreesWithProgram_data();
    void agreesWithProgram();
    void packedAsNotepadReadsIt();
    void packageRefusesBeforePacking();
    void certificateRefusedBeforePacking_data();
    void certificateRefusedBeforePacking();

private:
    // Filled while the certificate rows are made. The rows hold paths into it, so it has to live
    // as long as the test object, not just as long as the data function.
    QTemporaryDir m_ca; // the lane's test certificates
};

void tst_vendorfile::agreesWithProgram_data()
{
    QTest::addColumn<QByteArray>("content");
    // Compared as a piece of the message, so a row may stop before the part it does not pin down,
    // such as the upper limit of a range.
    QTest::addColumn<QString>("lacking"); // empty: accepted; else what both messages name

    QTest::newRow("complete") << complete << QString();
    // The leading comment is cut off so that the mark stands right before [database]. Behind a
    // comment line, a reader that fails to strip the mark would go unnoticed; here it would miss
    // the section header.
    QTest::newRow("Notepad's UTF-8 with mark and CRLF")
        << QByteArray("\xEF\xBB\xBF") + complete.mid(complete.indexOf('[')).replace("\n", "\r\n") << QString();
    // replace changes its object in place, hence the copy of the constant.
    QTest::newRow("Notepad's Unicode") << utf16le(QByteArray(complete).replace("\n", "\r\n"), true) << QString();
    // Nothing but the zero bytes tells the encoding here: the file begins 5B 00.
    QTest::newRow("UTF-16 without a mark") << utf16le(complete.mid(complete.indexOf('[')), false) << QString();
    // The byte limits stand exactly at their most, 2^30 and 2^40, and the words are in capitals.
    // The key is 32 bytes, which base64 writes as 44 characters.
    QTest::newRow("every optional key in range") << with("port = 65535\n[limits]\nliveBytes = 1073741824\narchiveBytes "
                                                         "= 1099511627776\narchiveEntries = 0001\n[backfill]\n"
                                                         "gapFill = FALSE\n[update]\npublicKey = "
        + QByteArray(32, '\x07').toBase64() + "\n[services]\nscheme = HTTPS")
                                                 << QString();
    QTest::newRow("no password") << QByteArray(complete).replace("password = s3cr3t=;x\n", "password =\n")
                                 << QStringLiteral("database/password");
    // The replacement puts a new section header before vendorSite, so the key is present but
    // belongs to [update]. A search by key name alone would wrongly accept it.
    QTest::newRow("site in the wrong section") << QByteArray(complete).replace("vendorSite",
        "x = 1\n[update]\nvendorSite") << QStringLiteral("services/vendorSite");
    QTest::newRow("commented out") << QByteArray(complete).replace("host = db", ";host = db")
                                   << QStringLiteral("database/host");
    QTest::newRow("quotes around nothing")
        << QByteArray(complete).replace("host = db.example", "host = \"\"") << QStringLiteral("database/host");
    // Blanks around a quoted number do not spoil it, and a password may be nothing but blanks,
    // unlike the host in the next row.
    QTest::newRow("blanks in quotes") << with("[database]\nport = \" 3307 \"\n[database]\npassword = \"  \"")
                                      << QString();
    QTest::newRow("a host of blanks") << QByteArray(complete).replace("host = db.example", "host = \"  \"")
                                      << QStringLiteral("database/host");
    // The second, empty probeHost replaces the good one above it, so a reader that stops at the
    // first match would differ.
    QTest::newRow("the last value counts") << with("[services]\nprobeHost =") << QStringLiteral("services/probeHost");
    QTest::newRow("port out of range") << with("[database]\nport = 65536")
                                       << QStringLiteral("database/port (not a number from 1 to 65535)");
    QTest::newRow("limit with a unit") << with("[limits]\nliveBytes = 64M")
                                       << QStringLiteral("limits/liveBytes (not a number from 1 to ");
    // One more than 2^40, the value accepted above.
    QTest::newRow("limit past its most") << with("[limits]\narchiveBytes = 1099511627777")
                                         << QStringLiteral("limits/archiveBytes (not a number");
    // Twenty digits exceed even an unsigned 64-bit number, whose most is 18446744073709551615, so
    // the check must not wrap round or fail in its arithmetic.
    QTest::newRow("limit of twenty digits")
        << with("[limits]\nupdateBytes = 99999999999999999999") << QStringLiteral("limits/updateBytes (not a number");
    QTest::newRow("negative seconds") << with("[backfill]\ngapSeconds = -5")
                                      << QStringLiteral("backfill/gapSeconds (not a number from 1 to 86400)");
    QTest::newRow("scheme not a word of its list")
        << with("[services]\nscheme = ftp") << QStringLiteral("services/scheme (http or https)");
    QTest::newRow("tls yes") << with("[database]\ntls = yes") << QStringLiteral("database/tls (off or required)");
    QTest::newRow("gap fill yes") << with("[backfill]\ngapFill = yes") << QStringLiteral("backfill/gapFill");
    // Valid base64, but it decodes to 3 bytes.
    QTest::newRow("short update key") << with("[update]\npublicKey = AAAA")
                                      << QStringLiteral("update/publicKey (not 32 bytes in base64)");
    // 43 characters and one = make 44, the right length for 32 bytes, so only a look at the
    // characters themselves can refuse it.
    QTest::newRow("update key not base64")
        << with("[update]\npublicKey = " + QByteArray(43, '!') + '=') << QStringLiteral("update/publicKey");
}

void tst_vendorfile::agreesWithProgram()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, lacking);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ferolux.ini"));
    QVERIFY(writeFile(file, content));
    // The mode is set outright, not left to the umask, so both readers meet the same file on any
    // machine.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));

    const ConfigLoadResult program = loadConfig(file);
    const Check release = vendorCheck(file);
    // Checked before the branches, so that accepted and refused files alike are covered. The two
    // words are the password's start and the user name in complete.
    QVERIFY2(!release.output.contains(QStringLiteral("s3cr3t")) && !release.output.contains(QStringLiteral("reader")),
        qPrintable(release.output));
    if (lacking.isEmpty()) {
        QVERIFY2(program.ok, qPrintable(program.error));
        QVERIFY2(release.exitCode == 0, qPrintable(release.output));
    } else {
        QVERIFY(!program.ok);
        QVERIFY2(program.error.contains(lacking), qPrintable(program.error));
        // Exactly 1, not just any failure: bash gives 127 when the script is not found, and a
        // timeout leaves -1.
        QCOMPARE(release.exitCode, 1);
        // The expected key must follow the colon directly, so no other key may be named before it.
        QVERIFY2(
            release.output.contains(QStringLiteral("lacks a valid value for: ") + lacking), qPrintable(release.output));
    }
}

void tst_vendorfile::packedAsNotepadReadsIt()
{
    // Whatever Notepad saved it as, the installer and the zip carry UTF-8 without a mark, with CRLF line ends.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("vendor.ini")), utf16le(complete, true)));
    const Check check
        = vendorCheck(dir.filePath(QStringLiteral("vendor.ini")), dir.filePath(QStringLiteral("out.ini")));
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    // A comparison of all bytes: it also shows that the comment line and the = and ; in the
    // password come through unchanged.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("out.ini"))), QByteArray(complete).replace("\n", "\r\n"));
}

void tst_vendorfile::packageRefusesBeforePacking()
{
    QTemporaryDir dir;
    // Zero is one below the lowest port; the agreement table covers the upper end.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("vendor.ini")), with("[database]\nport = 0")));
    const Check check = package(dir, {}, QProcessEnvironment::systemEnvironment());
    // The missing executable would make the run fail anyway, so the exit code alone proves little.
    // The message and the absence of none.exe below show which check ended it.
    QVERIFY2(check.exitCode == 1, qPrintable(check.output));
    QVERIFY2(
        check.output.contains(QStringLiteral("lacks a valid value for: database/port (not a number from 1 to 65535)")),
        qPrintable(check.output));
    // Refused before the executable was looked for, and nothing of the vendor's file left behind.
    QVERIFY2(!check.output.contains(QStringLiteral("none.exe")), qPrintable(check.output));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out/vendor.ini"))));
}

void tst_vendorfile::certificateRefusedBeforePacking_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("passwordFile"); // empty: the password comes from the environment
    QTest::addColumn<QString>("environmentPassword");
    QTest::addColumn<QString>("reason"); // empty: accepted

    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(QStringLiteral("bash"), { QStringLiteral(FEROLUX_SOURCE_DIR "/tests/windows/test-ca.sh"), m_ca.path() });
    // On failure this returns before a row is added, with the script's output as the reason.
    QVERIFY2(make.waitForFinished(60000) && make.exitCode() == 0, make.readAll().constData());
    // Trimmed because a line end from the file would become part of the password once it is passed
    // through the environment.
    const QString password = QString::fromUtf8(readFile(m_ca.filePath(QStringLiteral("password")))).trimmed();
    const QString codesign = m_ca.filePath(QStringLiteral("codesign.p12"));
    const QString passwordFile = m_ca.filePath(QStringLiteral("password"));

    QTest::newRow("valid, password in a file") << codesign << passwordFile << QString() << QString();
    QTest::newRow("valid, password in the environment") << codesign << QString() << password << QString();
    // The blank, the semicolon and the dollar sign would be split or expanded by a script that
    // uses the value unquoted. The test also searches the output for the end of this word.
    QTest::newRow("wrong password") << codesign << QString() << QStringLiteral("lane pass;$word")
                                    << QStringLiteral("the password does not open ") + codesign;
    // Both sources are empty, so the refusal must name the certificate that lacks a password.
    QTest::newRow("no password") << codesign << QString() << QString() << QStringLiteral("no password for ") + codesign;
    QTest::newRow("a TLS certificate") << m_ca.filePath(QStringLiteral("nocodesign.p12")) << passwordFile << QString()
                                       << QStringLiteral("is not valid for code signing");
    QTest::newRow("expired") << m_ca.filePath(QStringLiteral("expired.p12")) << passwordFile << QString()
                             << QStringLiteral("expired on Feb  1 00:00:00 2020 GMT");
    QTest::newRow("no such file") << m_ca.filePath(QStringLiteral("none.p12")) << passwordFile << QString()
                                  << QStringLiteral("none.p12 cannot be read");
}

void tst_vendorfile::certificateRefusedBeforePacking()
{
    QFETCH(QString, certificate);
    QFETCH(QString, passwordFile);
    QFETCH(QString, environmentPassword);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("vendor.ini")), complete));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A password set on the machine running the tests would otherwise reach the script and spoil
    // the rows that expect none or give a file.
    env.remove(QStringLiteral("FEROLUX_SIGN_PASSWORD"));
    if (!environmentPassword.isEmpty())
        env.insert(QStringLiteral("FEROLUX_SIGN_PASSWORD"), environmentPassword);
    // Settings go to the script as NAME=value arguments after the fixed ones. The password itself
    // is never among them, only the path of its file.
    QStringList options { QStringLiteral("FEROLUX_SIGN_PKCS12=") + certificate };
    if (!passwordFile.isEmpty())
        options << QStringLiteral("FEROLUX_SIGN_PASSWORD_FILE=") + passwordFile;

    const Check check = package(dir, options, env);
    // Accepted certificates end with 1 as well, for want of the executable, so the output has to
    // tell the two outcomes apart.
    QCOMPARE(check.exitCode, 1);
    QVERIFY2(!check.output.contains(QStringLiteral("pass;$word")), qPrintable(check.output));
    if (reason.isEmpty()) {
        // Past the checks: it fails on the executable that is not there.
        QVERIFY2(check.output.contains(QStringLiteral("signing: with CN = Example Markets codesign"))
                && check.output.contains(QStringLiteral("none.exe")),
            qPrintable(check.output));
    } else {
        // The refusal must be the first thing printed, which shows that no earlier step had
        // anything to report.
        QVERIFY2(check.output.startsWith(QStringLiteral("signing: ")) && check.output.contains(reason),
            qPrintable(check.output));
        QVERIFY2(!QFileInfo::exists(dir.filePath(QStringLiteral("out/Ferolux-4.02"))), "packing began");
    }
}

// Makes a main with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_vendorfile)
#include "tst_vendorfile.moc"
