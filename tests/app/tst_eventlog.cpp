// The event log's writer: the line, rotation and its bound, folders it cannot write, links and pipes in the file's
// place, a folder taken away while it runs, the bounded queue under a burst, and the secrets it takes out of every
// text, its own events' and Qt's, in every rendering.
#include "app/eventlog.h"
#include "support/smallfilesystem.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// time with its offset, level, subject, text
const QRegularExpression lineForm(QStringLiteral(
    "^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d) (info|warning|error) +(\\S+) +(.*)$"));

QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString logFile(const QString& folder, int number = 0)
{
    return folder + QStringLiteral("/ferolux.log") + (number ? QStringLiteral(".%1").arg(number) : QString());
}

// What Qt's handler before the log's was handed.
QStringList handedOn;
void recordingHandler(QtMsgType, const QMessageLogContext&, const QString& message) { handedOn << message; }

// The notices of the log switching itself off. The signal comes from the writer's thread and the recorder runs
// there (a connection without a receiver is direct), so the list is guarded: the test's thread reads it while it waits.
class Notices {
public:
    Notices()
        : m_connection(
            QObject::connect(EventLog::notifier(), &EventLog::Notifier::switchedOff, [this](const QString& notice) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_list << notice;
            }))
    { }
    ~Notices() { QObject::disconnect(m_connection); }
    QStringList list() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_list;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_list;
    QMetaObject::Connection m_connection;
};

const QString password = QStringLiteral("pw-7Gq!x92kLmZ#41aQ");
const QString databaseUser = QStringLiteral("feedreader");
// A secret with every character that a URL, a form, a quoted text or JSON writes otherwise than as itself.
const QString awkwardSecret = QString::fromUtf8("Zq\"9\\x/\u00fc &=+;'%t");

QString hexInLowerCase(const QString& encoded)
{
    QString out = encoded;
    for (int i = out.indexOf(QLatin1Char('%')); i >= 0; i = out.indexOf(QLatin1Char('%'), i + 1))
        out.replace(i + 1, 2, out.mid(i + 1, 2).toLower());
    return out;
}

// JSON as writers that escape more than they must write it: every character past ASCII and the slash.
QString jsonEscapingMore(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() > 0x7e)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('/'))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out;
}

} // namespace

class TestEventLog : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        EventLog::holdWriter(false);
        EventLog::stop();
    }

    void lineHoldsTimeLevelSubjectAndText();
    void rotationKeepsTheFolderWithinItsBound();
    void unwritableFolderLeavesTheLogOff_data();
    void unwritableFolderLeavesTheLogOff();
    void linkOrPipeInTheFilesPlaceIsRefused_data();
    void linkOrPipeInTheFilesPlaceIsRefused();
    void folderTakenAwayIsMadeAgain_data();
    void folderTakenAwayIsMadeAgain();
    void fullDiskSwitchesTheLogOff();
    void burstIsDroppedAndCounted();
    void scrubTakesOutEveryRendering_data();
    void scrubTakesOutEveryRendering();
    void secretsNeverReachTheFile();
    void qtMessagesAreLoggedAndHandedOn();
    void lastRunThatDidNotCloseIsNamed_data();
    void lastRunThatDidNotCloseIsNamed();
};

void TestEventLog::lineHoldsTimeLevelSubjectAndText()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    QVERIFY(EventLog::start(folder));
    QVERIFY(EventLog::isOn());
    QVERIFY(EventLog::offNotice().isEmpty());
    EventLog::info("start", QStringLiteral("Ferolux 4.02 on Ünïcode"));
    EventLog::warning("broker", QStringLiteral("two\nlines\r\nin one"));
    EventLog::error("account", QStringLiteral("failed"));
    EventLog::flush();

    const QStringList lines = linesOf(logFile(folder));
    QCOMPARE(lines.size(), 3);
    const QStringList levels { "info", "warning", "error" };
    const QStringList subjects { "start", "broker", "account" };
    const QStringList texts { "Ferolux 4.02 on Ünïcode", "two lines  in one", "failed" };
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch m = lineForm.match(lines.at(i));
        QVERIFY2(m.hasMatch(), qPrintable(lines.at(i)));
        QCOMPARE(m.captured(2), levels.at(i));
        QCOMPARE(m.captured(3), subjects.at(i));
        QCOMPARE(m.captured(4), texts.at(i));
        // The stamp is the local time, and its offset is the local one.
        const QDateTime stamp = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
        QVERIFY(stamp.isValid());
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 3600);
        QCOMPARE(stamp.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
    }

    // The writer runs on across the start-up cycles: a second start keeps the same file.
    QVERIFY(EventLog::start(folder));
    EventLog::info("restart", QStringLiteral("again"));
    EventLog::flush();
    QCOMPARE(linesOf(logFile(folder)).size(), 4);
}

void TestEventLog::rotationKeepsTheFolderWithinItsBound()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    EventLog::Limits limits;
    limits.fileBytes = 64 * 1024;
    limits.keptFiles = 5;
    limits.queuedEvents = 1000000; // nothing dropped: every event is counted below
    QVERIFY(EventLog::start(folder, limits));
    const QString filler(60, QLatin1Char('x'));
    constexpr int events = 20000; // about 2.4 MB, six times what the files may hold
    for (int i = 0; i < events; ++i)
        EventLog::info("live", QStringLiteral("%1 %2").arg(i).arg(filler));
    EventLog::flush();

    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names,
        QStringList(
            { "ferolux.log", "ferolux.log.1", "ferolux.log.2", "ferolux.log.3", "ferolux.log.4", "ferolux.log.5" }));
    qint64 total = 0;
    int previous = -1;
    // Oldest file first: the numbers run on without a hole from one file into the next, and end with the last.
    for (int n = 5; n >= 0; --n) {
        const QFileInfo info(logFile(folder, n));
        QVERIFY2(info.size() <= limits.fileBytes, qPrintable(info.fileName()));
        // Moved aside only when the next line would not fit.
        QVERIFY2(n == 0 || info.size() > limits.fileBytes - 200, qPrintable(info.fileName()));
        total += info.size();
        for (const QString& line : linesOf(info.filePath())) {
            const int number = lineForm.match(line).captured(4).section(QLatin1Char(' '), 0, 0).toInt();
            QVERIFY2(previous < 0 || number == previous + 1, qPrintable(line));
            previous = number;
        }
    }
    QVERIFY(total <= 6 * limits.fileBytes);
    QCOMPARE(previous, events - 1);
}

void TestEventLog::unwritableFolderLeavesTheLogOff_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only") << "read-only";
    QTest::newRow("a file where the folder should be") << "file";
    QTest::newRow("the file itself a folder") << "log is a folder";
}

void TestEventLog::unwritableFolderLeavesTheLogOff()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    std::unique_ptr<SmallFileSystem> readOnly;
    if (kind == QLatin1String("read-only")) {
        QVERIFY(QDir().mkpath(folder));
        readOnly = std::make_unique<SmallFileSystem>(folder, QStringLiteral("1m"), true);
        if (!readOnly->isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (needs root): ") + readOnly->error()));
    } else if (kind == QLatin1String("file")) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    } else {
        QVERIFY(QDir().mkpath(logFile(folder)));
    }

    QVERIFY(!EventLog::start(folder));
    QVERIFY(!EventLog::isOn());
    const QString notice = EventLog::offNotice();
    QVERIFY2(notice.startsWith(QStringLiteral("The event log is off: %1 cannot be written (").arg(folder)),
        qPrintable(notice));
    QVERIFY(notice.endsWith(QStringLiteral("Ferolux goes on without it.")));
    // Events go nowhere, and nobody waits for them.
    for (int i = 0; i < 10000; ++i)
        EventLog::error("close", QStringLiteral("lost"));
    EventLog::flush();
    QVERIFY(!QFileInfo(logFile(folder)).isFile());
}

// Whatever stands in the file's place that is not a plain file is refused before anything is written through it:
// the log stays off and says so, and the file or pipe behind gets nothing.
void TestEventLog::linkOrPipeInTheFilesPlaceIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link to another file") << "link"
                                            << "ferolux.log is a symbolic link";
    QTest::newRow("a link to nowhere") << "dangling link"
                                       << "ferolux.log is a symbolic link";
    QTest::newRow("a pipe with a reader") << "pipe with reader"
                                          << "ferolux.log is not a plain file";
    QTest::newRow("a pipe without one") << "pipe"
                                        << "ferolux.log is not a plain file";
}

void TestEventLog::linkOrPipeInTheFilesPlaceIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(folder));
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    int reader = -1;
    if (kind == QLatin1String("link")) {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept as it was\n");
        file.close();
        QVERIFY(QFile::link(other, logFile(folder)));
    } else if (kind == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(other, logFile(folder)));
    } else {
        const QByteArray pipe = QFile::encodeName(logFile(folder));
        QCOMPARE(mkfifo(pipe.constData(), 0600), 0);
        if (kind == QLatin1String("pipe with reader")) {
            reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
        }
    }

    QVERIFY(!EventLog::start(folder));
    QVERIFY(!EventLog::isOn());
    QCOMPARE(EventLog::offNotice(),
        QStringLiteral("The event log is off: %1 cannot be written (%2). Ferolux goes on without it.")
            .arg(folder, reason));
    EventLog::info("start", QStringLiteral("not to be written anywhere"));
    EventLog::flush();
    if (kind == QLatin1String("link")) {
        QFile file(other);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept as it was\n"));
    } else if (kind == QLatin1String("dangling link")) {
        QVERIFY(!QFileInfo::exists(other));
    } else if (reader >= 0) {
        char buffer[256];
        QVERIFY(::read(reader, buffer, sizeof buffer) <= 0);
        ::close(reader);
    }
}

// A logs folder removed while the program runs is made again by the next event; where that cannot be done (a file
// in the folder's place, a link in the file's) the log switches itself off and tells why once.
void TestEventLog::folderTakenAwayIsMadeAgain_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing") << ""
                             << "";
    QTest::newRow("a file in the folder's place") << "file"
                                                  << "a file stands where the folder should be";
    QTest::newRow("a link in the file's place") << "link"
                                                << "ferolux.log is a symbolic link";
}

void TestEventLog::folderTakenAwayIsMadeAgain()
{
    QFETCH(QString, replacement);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    Notices notices;
    QVERIFY(EventLog::start(folder));
    EventLog::info("start", QStringLiteral("before"));
    EventLog::flush();
    QVERIFY(QDir(folder).removeRecursively());
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    if (replacement == QLatin1String("file")) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (replacement == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(folder));
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::link(other, logFile(folder)));
    }

    EventLog::info("live", QStringLiteral("after"));
    EventLog::flush();
    if (reason.isEmpty()) {
        QVERIFY(EventLog::isOn());
        const QStringList lines = linesOf(logFile(folder));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(QStringLiteral(" info    live     after")), qPrintable(lines.first()));
        return;
    }
    QTRY_COMPARE(notices.list().size(), 1);
    QVERIFY(!EventLog::isOn());
    QCOMPARE(notices.list().first(), EventLog::offNotice());
    QCOMPARE(EventLog::offNotice(),
        QStringLiteral("The event log is off: %1 cannot be written (%2). Ferolux goes on without it.")
            .arg(folder, reason));
    if (replacement == QLatin1String("link"))
        QCOMPARE(QFileInfo(other).size(), 0);
}

void TestEventLog::fullDiskSwitchesTheLogOff()
{
    QTemporaryDir dir;
    SmallFileSystem disk(dir.path(), QStringLiteral("256k"));
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (needs root): ") + disk.error()));
    Notices notices;
    QVERIFY(EventLog::start(dir.path()));
    EventLog::info("start", QStringLiteral("before the disk filled"));
    EventLog::flush();
    QVERIFY(disk.fill() > 0);

    const QString filler(200, QLatin1Char('x'));
    for (int i = 0; i < 2000 && EventLog::isOn(); ++i) {
        EventLog::info("live", filler);
        if (i % 100 == 0)
            EventLog::flush();
    }
    QTRY_COMPARE(notices.list().size(), 1);
    QCOMPARE(notices.list().first(), EventLog::offNotice());
    QVERIFY2(EventLog::offNotice().contains(QStringLiteral("(the disk is full)")), qPrintable(EventLog::offNotice()));
    QVERIFY(!EventLog::isOn());
    EventLog::info("live", QStringLiteral("after"));
    EventLog::flush();
    QVERIFY(linesOf(logFile(dir.path())).first().endsWith(QStringLiteral("before the disk filled")));
}

// The writer held, as a stalled disk holds it: the burst neither waits for it nor piles up past the queue's bound,
// and once the writer is through, what was dropped is counted in the log and events are written again.
void TestEventLog::burstIsDroppedAndCounted()
{
    QTemporaryDir dir;
    EventLog::Limits limits;
    limits.queuedEvents = 100;
    QVERIFY(EventLog::start(dir.path(), limits));
    EventLog::holdWriter(true);
    const QString filler(1000, QLatin1Char('x'));
    constexpr int events = 5000;
    for (int i = 0; i < events; ++i)
        EventLog::info("live", QStringLiteral("%1 %2").arg(i).arg(filler));
    EventLog::holdWriter(false);
    EventLog::flush();
    EventLog::info("live", QStringLiteral("caught up"));
    EventLog::flush();

    const QStringList lines = linesOf(logFile(dir.path()));
    QCOMPARE(lines.size(), limits.queuedEvents + 2);
    // The first events, in their order, as far as the queue holds them; then the count of the rest.
    for (int i = 0; i < limits.queuedEvents; ++i)
        QCOMPARE(lineForm.match(lines.at(i)).captured(4), QStringLiteral("%1 %2").arg(i).arg(filler));
    const QRegularExpressionMatch note = lineForm.match(lines.at(limits.queuedEvents));
    QCOMPARE(note.captured(2), QStringLiteral("warning"));
    QCOMPARE(note.captured(3), QStringLiteral("log"));
    QCOMPARE(note.captured(4),
        QStringLiteral("%1 events were dropped: they came faster than the log could write them")
            .arg(events - limits.queuedEvents));
    QVERIFY(lines.last().endsWith(QStringLiteral(" caught up")));
}

// Each row: a text as a URL, a query, a form, a quoted text or JSON carries a secret, the request key or the
// database user, and what the log keeps of it. The renderings of a secret are made by Qt's own URL classes and
// JSON writer; where a text with a plain word in the secret's place keeps the word, the scrubbed text keeps
// everything but the secret.
void TestEventLog::scrubTakesOutEveryRendering_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString plain = QStringLiteral("PLAINWORD");
    using Rendering = std::function<QString(const QString&)>;
    const QList<QPair<const char*, Rendering>> renderings {
        { "as it is",
            [](const QString& s) -> QString { return QStringLiteral("the password %1 was refused").arg(s); } },
        { "in single quotes",
            [](const QString& s) -> QString { return QStringLiteral("password '%1' refused").arg(s); } },
        { "in double quotes",
            [](const QString& s) -> QString { return QStringLiteral("password \"%1\" refused").arg(s); } },
        { "fully percent-encoded",
            [](const QString& s) -> QString {
                return QStringLiteral("key %1 in a warning").arg(QString(QUrl::toPercentEncoding(s)));
            } },
        { "percent-encoded, hex in lower case",
            [](const QString& s) -> QString {
                return QStringLiteral("key %1 here").arg(hexInLowerCase(QUrl::toPercentEncoding(s)));
            } },
        { "as a form writes it, + for a space",
            [](const QString& s) -> QString {
                return QStringLiteral("uid=ABC&pwd=%1&send=SBIN")
                    .arg(QString(QUrl::toPercentEncoding(s)).replace(QStringLiteral("%20"), QStringLiteral("+")));
            } },
        { "a query item, QUrlQuery's pretty form",
            [](const QString& s) -> QString {
                QUrlQuery query;
                query.addQueryItem(QStringLiteral("pwd"), s);
                query.addQueryItem(QStringLiteral("send"), QStringLiteral("SBIN"));
                return QStringLiteral("form ") + query.toString();
            } },
        { "a query item, QUrlQuery fully encoded",
            [](const QString& s) -> QString {
                QUrlQuery query;
                query.addQueryItem(QStringLiteral("pwd"), s);
                return QStringLiteral("form ") + query.toString(QUrl::FullyEncoded);
            } },
        { "a URL's query, QUrl's pretty form",
            [](const QString& s) -> QString {
                QUrl url(QStringLiteral("http://db.example/a"));
                QUrlQuery query;
                query.addQueryItem(QStringLiteral("pwd"), s);
                url.setQuery(query);
                return QStringLiteral("GET %1 failed").arg(url.toString());
            } },
        { "a URL's query, QUrl fully encoded",
            [](const QString& s) -> QString {
                QUrl url(QStringLiteral("http://db.example/a"));
                QUrlQuery query;
                query.addQueryItem(QStringLiteral("pwd"), s);
                url.setQuery(query);
                return QStringLiteral("GET %1 failed").arg(QString::fromLatin1(url.toEncoded()));
            } },
        { "a URL's path",
            [](const QString& s) -> QString {
                QUrl url(QStringLiteral("http://db.example/"));
                url.setPath(QStringLiteral("/a/") + s);
                return url.toString();
            } },
        { "a URL's fragment",
            [](const QString& s) -> QString {
                QUrl url(QStringLiteral("http://db.example/"));
                url.setFragment(s);
                return url.toString();
            } },
        { "a URL's password as QUrl gives it",
            [](const QString& s) -> QString {
                QUrl url(QStringLiteral("http://db.example/"));
                url.setPassword(s);
                return QStringLiteral("password %1").arg(url.password(QUrl::FullyEncoded));
            } },
        { "a URL in another one's query",
            [](const QString& s) -> QString {
                QUrl inner(QStringLiteral("http://db.example/a"));
                QUrlQuery query;
                query.addQueryItem(QStringLiteral("pwd"), s);
                inner.setQuery(query);
                QUrlQuery outer;
                outer.addQueryItem(
                    QStringLiteral("next"), QString(QUrl::toPercentEncoding(inner.toString(QUrl::FullyEncoded))));
                return outer.toString(QUrl::FullyEncoded);
            } },
        { "JSON",
            [](const QString& s) -> QString {
                return QString::fromUtf8(
                    QJsonDocument(QJsonObject { { QStringLiteral("password"), s } }).toJson(QJsonDocument::Compact));
            } },
        { "JSON escaping more",
            [](const QString& s) -> QString { return QStringLiteral("{\"pwd\":\"%1\"}").arg(jsonEscapingMore(s)); } },
        { "in SQL quotes",
            [](const QString& s) -> QString {
                return QStringLiteral("SET PASSWORD = '%1'")
                    .arg(QString(s).replace(QLatin1Char('\''), QStringLiteral("''")));
            } },
    };
    for (const QString& secret : { password, awkwardSecret }) {
        const char* which = secret == password ? "password" : "awkward secret";
        for (const auto& [name, render] : renderings) {
            QTest::addRow("%s %s", which, name)
                << render(secret) << render(plain).replace(plain, QStringLiteral("<removed>"));
        }
        QUrl login(QStringLiteral("http://db.example/a"));
        login.setUserName(QStringLiteral("reader"));
        login.setPassword(secret);
        QTest::addRow("%s in a URL's login", which) << login.toString(QUrl::FullyEncoded) << "http://db.example/a";
    }

    // The request key's value, whole, whatever ends it.
    QTest::newRow("key up to a ;") << "uid=ABC&hash=abc;def&send=SBIN"
                                   << "uid=ABC&hash=<removed>&send=SBIN";
    QTest::newRow("key in single quotes") << "hash='q1w2' was refused"
                                          << "hash='<removed>' was refused";
    QTest::newRow("key in double quotes, with a space") << "hash=\"q1 w2\" was refused"
                                                        << "hash=\"<removed>\" was refused";
    QTest::newRow("key up to a space") << "hash=abc def"
                                       << "hash=<removed> def";
    QTest::newRow("key at the end") << "GET /rt/get?uid=ABC&hash=abc"
                                    << "GET /rt/get?uid=ABC&hash=<removed>";
    QTest::newRow("key as a JSON member, an escaped quote in it")
        << R"({"uid":"ABC","hash":"k\"ey","send":"SBIN"})"
        << R"({"uid":"ABC","hash":"<removed>","send":"SBIN"})";
    QTest::newRow("key as JSON inside a JSON string") << R"({"body":"{\"hash\":\"abc\"}"})"
                                                      << R"({"body":"{\"hash\":\"<removed>\"}"})";
    QTest::newRow("key named in capitals, spaced") << "HASH : abc"
                                                   << "HASH : <removed>";
    QTest::newRow("key in a URL in another one's query")
        << "next=http%3A%2F%2Ffeed%2Frt%3Fuid%3DABC%26hash%3Dabc%26send%3DSBIN&x=1"
        << "next=http%3A%2F%2Ffeed%2Frt%3Fuid%3DABC%26hash%3D<removed>&x=1";
    QTest::newRow("key after a quote that never closes") << "hash='abc def"
                                                         << "hash='<removed>";
    QTest::newRow("words that only hold hash") << "rehash=1, hashes and hash maps"
                                               << "rehash=1, hashes and hash maps";

    // The database user where an error text quotes it or names it before a host.
    QTest::newRow("user in single quotes") << "Access denied for user 'feedreader'@'10.1.2.3' (using password: YES)"
                                           << "Access denied for user '<removed>'@'10.1.2.3' (using password: YES)";
    QTest::newRow("user in double quotes") << "user \"feedreader\" unknown"
                                           << "user \"<removed>\" unknown";
    QTest::newRow("user in back quotes") << "grant to `feedreader`"
                                         << "grant to `<removed>`";
    QTest::newRow("user before a host, unquoted") << "Access denied for user feedreader@localhost"
                                                  << "Access denied for user <removed>@localhost";
}

void TestEventLog::scrubTakesOutEveryRendering()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    EventLog::setDatabaseLogin(databaseUser, password);
    EventLog::addSecret(awkwardSecret);
    QCOMPARE(EventLog::scrub(text), expected);
}

void TestEventLog::secretsNeverReachTheFile()
{
    const QString& user = databaseUser;
    const QString key = QStringLiteral("K9f3b2a77c1d/+=");
    const QString publicKey = QStringLiteral("MCowBQYDK2VwAyEAq1VJm0Kd5l8tQ2JbZ0u6Xy1mC4y9fQ==");
    EventLog::setDatabaseLogin(user, password);
    EventLog::addSecret(key);
    EventLog::addSecret(publicKey);

    QTemporaryDir dir;
    QVERIFY(EventLog::start(dir.path()));
    const QStringList texts {
        QStringLiteral("GET http://feed.example:8080/rt/get?uid=ABC&send=SBIN&hash=%1 failed").arg(key),
        QStringLiteral("form uid=ABC&hash=unknownkey123&send=ACC"), // a key the log was never told of
        QStringLiteral("http://%1:%2@db.example/accounts").arg(user, password),
        QStringLiteral("Access denied for user '%1'@'10.1.2.3' (using password: YES) QMYSQL: Unable to connect")
            .arg(user),
        QStringLiteral("the password %1 was refused").arg(password),
        QStringLiteral("key %1 in a warning").arg(QString::fromLatin1(QUrl::toPercentEncoding(key))),
        QStringLiteral("publicKey = %1").arg(publicKey),
        QStringLiteral("-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIJ+secretmaterial\n-----END PRIVATE KEY----- "
                       "after"),
    };
    for (const QString& text : texts)
        EventLog::warning("account", text);
    EventLog::flush();

    const QString log = QStringList(linesOf(logFile(dir.path()))).join(QLatin1Char('\n'));
    QCOMPARE(linesOf(logFile(dir.path())).size(), texts.size());
    for (const QString& secret : { password, key, QString::fromLatin1(QUrl::toPercentEncoding(key)), publicKey,
             QStringLiteral("unknownkey123"), QStringLiteral("secretmaterial") })
        QVERIFY2(!log.contains(secret), qPrintable(secret));
    QVERIFY2(!log.contains(QStringLiteral("'%1'").arg(user)), qPrintable(log));
    // What a support desk needs stays: where it went, what failed.
    for (const QString& kept : { QStringLiteral("http://feed.example:8080/rt/get?uid=ABC&send=SBIN&hash=<removed>"),
             QStringLiteral("uid=ABC&hash=<removed>&send=ACC"), QStringLiteral("http://db.example/accounts"),
             QStringLiteral("Access denied for user '<removed>'@'10.1.2.3'"), QStringLiteral("<removed> after") })
        QVERIFY2(log.contains(kept), qPrintable(kept + QStringLiteral("\n") + log));
    QCOMPARE(EventLog::url(QStringLiteral("http://u:p@feed.example/rt/get?uid=ABC&hash=%1&send=SBIN").arg(key)),
        QStringLiteral("http://feed.example/rt/get?uid=ABC&send=SBIN"));
}

void TestEventLog::qtMessagesAreLoggedAndHandedOn()
{
    const QString key = QStringLiteral("QtKey55aa77bb");
    EventLog::addSecret(key);
    QTemporaryDir dir;
    QVERIFY(EventLog::start(dir.path()));
    const QtMessageHandler before = qInstallMessageHandler(recordingHandler);
    EventLog::installMessageHandler();
    qDebug("a debug line");
    qWarning("QNetworkReply: cannot reach http://feed.example/rt?hash=%s", qPrintable(key));
    qCritical("critical %s", "matter");
    EventLog::flush();
    qInstallMessageHandler(before);

    const QStringList lines = linesOf(logFile(dir.path()));
    QCOMPARE(lines.size(), 2);
    QRegularExpressionMatch m = lineForm.match(lines.at(0));
    QCOMPARE(m.captured(2), QStringLiteral("warning"));
    QCOMPARE(m.captured(3), QStringLiteral("qt"));
    QCOMPARE(m.captured(4), QStringLiteral("QNetworkReply: cannot reach http://feed.example/rt?hash=<removed>"));
    m = lineForm.match(lines.at(1));
    QCOMPARE(m.captured(2), QStringLiteral("error"));
    QCOMPARE(m.captured(4), QStringLiteral("critical matter"));
    // Every message still goes on to the handler before, and without the key.
    QCOMPARE(handedOn,
        QStringList({ "a debug line", "QNetworkReply: cannot reach http://feed.example/rt?hash=<removed>",
            "critical matter" }));
}

void TestEventLog::lastRunThatDidNotCloseIsNamed_data()
{
    // The log as the runs before left it (written through the log itself, so its lines are the writer's own):
    // "s" a run's start, "c" the start of its next cycle, "w" the window's close, "e" the program's end, "k" a line
    // of a run that goes on; "r" the file moves aside, an empty ferolux.log after it.
    QTest::addColumn<QString>("runs");
    QTest::addColumn<bool>("named");

    QTest::newRow("no log yet") << "" << false;
    QTest::newRow("a run that closed") << "skwe" << false;
    QTest::newRow("killed after a run that closed") << "skwesk" << true;
    QTest::newRow("killed as its window closed") << "skw" << true;
    QTest::newRow("killed in its second cycle: the run began with its first") << "skwesckwck" << true;
    QTest::newRow("the last line moved aside with the file, then nothing") << "skwer" << false;
    QTest::newRow("killed, its last line in the file moved aside") << "skr" << true;
}

void TestEventLog::lastRunThatDidNotCloseIsNamed()
{
    QFETCH(QString, runs);
    QFETCH(bool, named);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    QString lastText;
    for (const QChar step : runs) {
        QVERIFY(EventLog::start(folder));
        switch (step.toLatin1()) {
        case 's':
            lastText = QStringLiteral("Ferolux 4.02, cycle 1, on Debian");
            EventLog::info("start", lastText);
            break;
        case 'c':
            lastText = QStringLiteral("Ferolux 4.02, cycle 2, on Debian");
            EventLog::info("start", lastText);
            break;
        case 'k':
            lastText = QStringLiteral("Gap began at 2026-12-18T11:02:14: no answer");
            EventLog::warning("link", lastText);
            break;
        case 'w':
            lastText = QStringLiteral("the main window closes: segments and watch list of 3 symbols saved");
            EventLog::info("close", lastText);
            break;
        case 'e':
            lastText = QStringLiteral("the program ends (event loop result 0)");
            EventLog::info("close", lastText);
            break;
        case 'r':
            EventLog::stop();
            QVERIFY(QFile::rename(logFile(folder), logFile(folder, 1)));
            QVERIFY(QFile(logFile(folder)).open(QIODevice::WriteOnly));
            continue;
        }
        EventLog::stop();
    }
    const QString notice = EventLog::lastRunNotice(folder);
    QCOMPARE(!notice.isEmpty(), named);
    if (!named)
        return;
    // One line, with the last line's time and text and the run's start.
    QVERIFY2(!notice.contains(QLatin1Char('\n')), qPrintable(notice));
    QVERIFY2(notice.startsWith(QStringLiteral("The last run (started ")), qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral(") ended without closing (killed or crashed) at ")), qPrintable(notice));
    QVERIFY2(notice.endsWith(lastText), qPrintable(notice));
    QStringList lines = linesOf(logFile(folder));
    if (lines.isEmpty())
        lines = linesOf(logFile(folder, 1));
    const QString lastStamp = lineForm.match(lines.last()).captured(1);
    QVERIFY2(notice.contains(QStringLiteral(" at %1 or soon after").arg(lastStamp)), qPrintable(notice));
    const QStringList firstCycles = lines.filter(QStringLiteral("cycle 1,"));
    QVERIFY(!firstCycles.isEmpty());
    const QString began = lineForm.match(firstCycles.last()).captured(1);
    QVERIFY2(notice.startsWith(QStringLiteral("The last run (started %1)").arg(began)), qPrintable(notice));
}

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
