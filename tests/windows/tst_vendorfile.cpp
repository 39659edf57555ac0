// The release step's check of a vendor's ferolux.ini reads the program's own list of keys: for every file it
// accepts what the program accepts and refuses what the program refuses, naming the same keys and ranges, and
// never a value. The packaging refuses such a file, and a certificate that cannot sign, before anything is packed;
// the certificate's password reaches no program but the signer's, and a signed file replaces the unsigned whole.
#include "app/config.h"
#include "support/testfiles.h"

#include <QProcess>
#include <QStandardPaths>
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

// A folder put first on PATH whose programs of the given names each write a line to a record, the name or the
// name and " saw the password" when FEROLUX_SIGN_PASSWORD is in their environment, and then run the real ones.
class Witnesses {
public:
    explicit Witnesses(const QStringList& programs)
    {
        m_ready = true;
        for (const QString& program : programs) {
            const QString real = QStandardPaths::findExecutable(program);
            const QString path = m_dir.filePath(program);
            const QByteArray name = program.toUtf8();
            m_ready = m_ready && !real.isEmpty()
                && writeFile(path,
                    "#!/bin/sh\nif [ -n \"${FEROLUX_SIGN_PASSWORD+set}\" ]; then echo '" + name
                        + " saw the password'; else echo '" + name + "'; fi >>'" + record().toUtf8() + "'\nexec '"
                        + real.toUtf8() + "' \"$@\"\n")
                && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    bool isReady() const { return m_ready; }
    // The system's environment with the witnesses first on PATH and the password in FEROLUX_SIGN_PASSWORD.
    QProcessEnvironment environment(const QString& password) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), m_dir.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("FEROLUX_SIGN_PASSWORD"), password);
        env.remove(QStringLiteral("FEROLUX_SIGN_PASSWORD_FILE"));
        return env;
    }
    // Each program that ran, once, as it noted itself.
    QStringList seen() const
    {
        QStringList lines = QString::fromUtf8(readFile(record())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.removeDuplicates();
        lines.sort();
        return lines;
    }

private:
    QString record() const { return m_dir.filePath(QStringLiteral("record")); }
    QTemporaryDir m_dir;
    bool m_ready = false;
};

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
    void initTestCase();
    void agreesWithProgram_data();
    void agreesWithProgram();
    void packedAsNotepadReadsIt();
    void packageRefusesBeforePacking();
    void certificateRefusedBeforePacking_data();
    void certificateRefusedBeforePacking();
    void passwordReachesOnlyTheSigner();
    void signedFileReplacesTheUnsignedWhole();

private:
    QString password() const
    {
        return QString::fromUtf8(readFile(m_ca.filePath(QStringLiteral("password")))).trimmed();
    }
    // A small Windows program built with mingw-w64, as the signer takes one; empty when it could not be built.
    static QString windowsProgram(const QTemporaryDir& dir);

    // Filled while the certificate rows are made. The rows hold paths into it, so it has to live
    // as long as the test object, not just as long as the data function.
    QTemporaryDir m_ca; // the lane's test certificates
};

void tst_vendorfile::initTestCase()
{
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(QStringLiteral("bash"), { QStringLiteral(FEROLUX_SOURCE_DIR "/tests/windows/test-ca.sh"), m_ca.path() });
    QVERIFY2(make.waitForFinished(60000) && make.exitCode() == 0, make.readAll().constData());
}

QString tst_vendorfile::windowsProgram(const QTemporaryDir& dir)
{
    const QString source = dir.filePath(QStringLiteral("program.c"));
    const QString program = dir.filePath(QStringLiteral("program.exe"));
    if (!writeFile(source, "int main(void) { return 0; }\n"))
        return QString();
    QProcess gcc;
    gcc.start(QStringLiteral("x86_64-w64-mingw32-gcc"), { QStringLiteral("-o"), program, source });
    const bool built = gcc.waitForFinished(60000) && gcc.exitStatus() == QProcess::NormalExit && gcc.exitCode() == 0;
    return built && QFile::remove(source) ? program : QString();
}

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

    const QString password = this->password();
    const QString codesign = m_ca.filePath(QStringLiteral("codesign.p12"));
    const QString passwordFile = m_ca.filePath(QStringLiteral("password"));

    QTest::newRow("valid, password in a file") << codesign << passwordFile << QString() << QString();
    QTest::newRow("valid, password in the environment") << codesign << QString() << password << QString();
    QTest::newRow("wrong password") << codesign << QString() << QStringLiteral("lane pass;$word")
                                    << QStringLiteral("the password does not open ") + codesign;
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

// Given in the environment, the password is put into a private file for the signer: neither the signer's own
// programs nor any other program of the packaging has it in its environment.
void tst_vendorfile::passwordReachesOnlyTheSigner()
{
    Witnesses witnesses({ QStringLiteral("openssl"), QStringLiteral("cp") });
    QVERIFY(witnesses.isReady());
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("vendor.ini")), complete));
    const Check check
        = package(dir, { QStringLiteral("FEROLUX_SIGN_PKCS12=") + m_ca.filePath(QStringLiteral("codesign.p12")) },
            witnesses.environment(password()));
    // Past the certificate's check, it fails on the executable that is not there, which cp was asked to copy.
    QVERIFY2(check.output.contains(QStringLiteral("signing: with CN = Example Markets codesign"))
            && check.output.contains(QStringLiteral("none.exe")),
        qPrintable(check.output));
    QCOMPARE(witnesses.seen(), QStringList({ "cp", "openssl" }));
}

// The signer writes the signed file beside the unsigned one and renames it over: the name holds the unsigned
// file or the signed one, whole, and a hard link to the unsigned file keeps it. The signer's own programs never
// have the password in their environment either.
void tst_vendorfile::signedFileReplacesTheUnsignedWhole()
{
    QTemporaryDir dir;
    const QString program = windowsProgram(dir);
    QVERIFY2(!program.isEmpty(), "mingw-w64 built no Windows program (tools/deps.sh installs it)");
    const QByteArray before = readFile(program);
    const QString link = dir.filePath(QStringLiteral("unsigned.exe"));
    QProcess ln;
    ln.start(QStringLiteral("ln"), { program, link });
    QVERIFY(ln.waitForFinished(10000) && ln.exitCode() == 0);
    const QFile::Permissions mode = QFileInfo(program).permissions();

    Witnesses witnesses({ QStringLiteral("openssl"), QStringLiteral("osslsigncode") });
    QVERIFY(witnesses.isReady());
    QProcessEnvironment env = witnesses.environment(password());
    env.insert(QStringLiteral("FEROLUX_SIGN_PKCS12"), m_ca.filePath(QStringLiteral("codesign.p12")));
    QProcess sign;
    sign.setProcessChannelMode(QProcess::MergedChannels);
    sign.setProcessEnvironment(env);
    sign.start(QStringLiteral("bash"),
        { QStringLiteral(FEROLUX_SOURCE_DIR "/tools/release/sign.sh"), QStringLiteral("file"), program });
    QVERIFY(sign.waitForFinished(60000));
    const QString output = QString::fromUtf8(sign.readAll());
    QVERIFY2(sign.exitCode() == 0 && output.contains(QStringLiteral("signing: signed and verified program.exe")),
        qPrintable(output));

    QCOMPARE(witnesses.seen(), QStringList({ "openssl", "osslsigncode" }));
    const QByteArray after = readFile(program);
    QVERIFY(after.size() > before.size());
    QVERIFY(after.startsWith("MZ"));
    QCOMPARE(readFile(link), before);
    QCOMPARE(QFileInfo(program).permissions(), mode);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList({ "program.exe", "unsigned.exe" }));
}

// Makes a main with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_vendorfile)
#include "tst_vendorfile.moc"
