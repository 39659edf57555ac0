// The live request URL and the progress texts taken from it.
#include "net/liveurl.h"
#include "net/queryvalue.h"

#include <QUrl>
#include <QtTest>

#include <limits>

// Pins down how LiveUrl builds the live request and reduces a URL or a progress text to something
// short enough to show. Qt Test fills a table from each _data slot and then runs the slot of the
// same name once per row, so a new case is normally just a new row. The request rows compare the
// URL twice: as the plain string LiveUrl returns, and as QUrl would send it after tolerant
// parsing. No connection is opened; only strings and numbers are compared.
class TestLiveUrl : public QObject {
    Q_OBJECT
private slots:
    void initialUrl();
    void watchListRequest_data();
    void watchListRequest();
    void progressValue_data();
    void progressValue();
    void progressTag_data();
    void progressTag();
};

namespace {
const QString scheme = QStringLiteral("http");
// Differs from the POST address in host and path, so a compared URL shows which of the two was
// chosen.
const QString getAddress = QStringLiteral("get.example/live");
const QString postAddress = QStringLiteral("post.example/livepost");
const QString userId = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

// A one-symbol watch list whose probe is exactly probeLength characters long with the given key.
QStringList listForProbeLength(int probeLength, const QString& key)
{
    // The probe with no symbols gives the length of everything else in it. The rest is filled with
    // "S", which needs no percent-encoding, so each one adds exactly one character. probeLength
    // must not be below that fixed part.
    const int fixed = LiveUrl::lengthProbe(scheme, postAddress, QString(), key).size();
    return { QString(probeLength - fixed, QLatin1Char('S')) };
}
} // namespace

void TestLiveUrl::initialUrl()
{
    // Only the "+" of the key changes, to %2B; "/" and "=" stay.
    const QString url = LiveUrl::initialUrl(scheme, getAddress, userId, QStringLiteral("K+y/="));
    QCOMPARE(url,
        QStringLiteral("http://get.example/live?uid=0123456789ABCDEF0123456789ABCDEF"
                       "&send=ACC-I%7CADANIENT-I%7CADANIPORTS-I%7CADANIPOWER-I%7CAMARAJABAT-I&hash=K%2By/="));
    // Already encoded: tolerant parsing leaves the separators as they are.
    QVERIFY(QUrl(url, QUrl::TolerantMode).toString(QUrl::FullyEncoded).contains(QStringLiteral("ACC-I%7CADANIENT-I")));
}

void TestLiveUrl::watchListRequest_data()
{
    QTest::addColumn<QStringList>("symbols");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("method");
    // The URL as returned, with "|" still bare between names; in encodedSend the same separator
    // has become %7C.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("encodedSend"); // the send parameter as it goes out

    QTest::newRow("empty list") << QStringList() << QStringLiteral("KEY") << 0
                                << QStringLiteral("http://get.example/live?uid=%1&send=&hash=KEY").arg(userId)
                                << QStringLiteral("send=&hash=");
    // A bare "&" would end the send parameter after "M". The single arg() call fills only the
    // lowest-numbered marker, %1, so %26 survives as text; a second chained arg() would overwrite
    // such escapes.
    QTest::newRow("ampersand inside a name")
        << QStringList { QStringLiteral("M&M"), QStringLiteral("NIFTY-I") } << QStringLiteral("KEY") << 0
        << QStringLiteral("http://get.example/live?uid=%1&send=M%26M|NIFTY-I&hash=KEY").arg(userId)
        << QStringLiteral("send=M%26M%7CNIFTY-I&hash=");
    // A "+" would arrive as a blank and a "#" would cut the query off; "/" and "=" go out as they are.
    QTest::newRow("key with reserved characters")
        << QStringList { QStringLiteral("ACC-I") } << QStringLiteral("a+b/c=d#e") << 0
        << QStringLiteral("http://get.example/live?uid=%1&send=ACC-I&hash=a%2Bb/c=d%23e").arg(userId)
        << QStringLiteral("send=ACC-I&hash=a%2Bb/c=d%23e");
    QTest::newRow("characters that change the query, inside names")
        << QStringList { QStringLiteral("A#B"), QStringLiteral("C+D"), QStringLiteral("E F"), QStringLiteral("50%"),
               QStringLiteral("G?H"), QStringLiteral("I\tJ") }
        << QStringLiteral("KEY") << 0
        << QStringLiteral("http://get.example/live?uid=%1&send=A%23B|C%2BD|E%20F|50%25|G%3FH|I%09J&hash=KEY")
               .arg(userId)
        << QStringLiteral("send=A%23B%7CC%2BD%7CE%20F%7C50%25%7CG%3FH%7CI%09J&hash=");

    const QString key = QStringLiteral("KEY");
    const QStringList shortList = listForProbeLength(1699, key);
    const QStringList longList = listForProbeLength(1700, key);
    // The uid is not part of the probe: the GET URL itself is longer than 1,700 characters here.
    QTest::newRow("probe 1699 -> GET")
        << shortList << key << 0
        << QStringLiteral("http://get.example/live?uid=%1&send=%2&hash=KEY").arg(userId, shortList.first())
        << QStringLiteral("send=") + shortList.first();
    // The limit is inclusive: one character more than the row above switches both the method and
    // the address, while the query keeps its form.
    QTest::newRow("probe 1700 -> POST")
        << longList << key << 1
        << QStringLiteral("http://post.example/livepost?uid=%1&send=%2&hash=KEY").arg(userId, longList.first())
        << QStringLiteral("send=") + longList.first();
}

void TestLiveUrl::watchListRequest()
{
    QFETCH(QStringList, symbols);
    QFETCH(QString, key);
    QFETCH(int, method);
    QFETCH(QString, url);
    QFETCH(QString, encodedSend);

    // Kept for the comparison after the call, which would show a list encoded in place.
    const QStringList before = symbols;
    const LiveUrl::Request request = LiveUrl::watchListRequest(scheme, getAddress, postAddress, userId, symbols, key);
    QCOMPARE(request.method, method);
    QCOMPARE(request.url, url);
    QCOMPARE(symbols, before); // the watch list keeps its names as they are
    const QString sent = QUrl(request.url, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
    // The message is cut to 200 characters because the long lists give URLs of over 1,700.
    QVERIFY2(sent.contains(encodedSend), qPrintable(sent.left(200)));
    // The hash must come last and be encoded once: a second pass would turn %2B into %252B and
    // fail here.
    QVERIFY(sent.endsWith(QStringLiteral("&hash=") + QueryValue::encoded(key)));
}

void TestLiveUrl::progressValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("fraction dropped") << QStringLiteral("37.5") << 37;
    QTest::newRow("whole") << QStringLiteral("100") << 100;
    QTest::newRow("general format") << QStringLiteral("1.5e+01") << 15;
    QTest::newRow("not a number") << QStringLiteral("abc") << 0;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("nan") << QStringLiteral("nan") << 0;
    // Infinity gives 0, whereas a finite number too large for int, as in the next row, gives the
    // largest int. Converting either directly to int would be undefined behaviour.
    QTest::newRow("inf") << QStringLiteral("inf") << 0;
    QTest::newRow("beyond int") << QStringLiteral("1e300") << std::numeric_limits<int>::max();
}

void TestLiveUrl::progressValue()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(LiveUrl::progressValue(text), value);
}

// The tag is what follows the last "/" or "=", whichever comes later; with neither, the whole
// text.
void TestLiveUrl::progressTag_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("tag");
    QTest::newRow("backfill url") << QStringLiteral("http://bf.example/get?uid=U&hash=K&send=RELIANCE-I")
                                  << QStringLiteral("RELIANCE-I");
    QTest::newRow("no slash, no equals") << QStringLiteral("symbolUrl") << QStringLiteral("symbolUrl");
    QTest::newRow("archive path") << QStringLiteral("http://files.example/eod/CASH_30.zip")
                                  << QStringLiteral("CASH_30.zip");
    // Cutting at "=" alone would leave "b/c".
    QTest::newRow("slash after the last equals") << QStringLiteral("http://h/a?x=b/c") << QStringLiteral("c");
    QTest::newRow("ends with equals") << QStringLiteral("http://h/a?send=") << QString();
}

void TestLiveUrl::progressTag()
{
    QFETCH(QString, url);
    QFETCH(QString, tag);
    QCOMPARE(LiveUrl::progressTag(url), tag);
}

QTEST_GUILESS_MAIN(TestLiveUrl)
#include "tst_liveurl.moc"
