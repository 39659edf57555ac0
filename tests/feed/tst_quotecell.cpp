// The quote table's cell rule: how a value text reads, and the colour a new value gives.
#include "feed/quotecell.h"

#include <QtTest>

using QuoteCell::Shade;

Q_DECLARE_METATYPE(QuoteCell::Shade)

class tst_quotecell : public QObject {
    Q_OBJECT
private slots:
    void valueOf_data();
    void valueOf();
    void take_data();
    void take();
    void unchangedRunTurnsWhite();
    void textsOfEveryLength();
};

void tst_quotecell::valueOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("value");
    QTest::newRow("plain") << "1234.25" << 1234.25f;
    QTest::newRow("negative") << "-0.05" << -0.05f;
    QTest::newRow("whole") << "42" << 42.0f;
    // Forms the service does not send still read as QString::toFloat() reads them.
    QTest::newRow("exponent") << "1e3" << 1000.0f;
    QTest::newRow("plus sign") << "+7" << 7.0f;
    QTest::newRow("not a number") << "n/a" << 0.0f;
    QTest::newRow("empty") << "" << 0.0f;
    QTest::newRow("point without digits") << "5." << 5.0f;
    QTest::newRow("long") << "0.000000000000000000000000000001" << 1e-30f;
    QTest::newRow("digits past 2^53") << "9007199254740993" << 9007199254740993.0f;
    QTest::newRow("twenty digits") << "1234567890.1234567891" << 1234567890.1234567891f;
    QTest::newRow("negative zero") << "-0" << -0.0f;
}

void tst_quotecell::valueOf()
{
    QFETCH(QString, text);
    QFETCH(float, value);
    const QByteArray bytes = text.toLatin1();
    QCOMPARE(QuoteCell::valueOf(QLatin1String(bytes.constData(), bytes.size())), value);
    QCOMPARE(QuoteCell::valueOf(QLatin1String(bytes.constData(), bytes.size())), text.toFloat());
    // To the last bit: what differs there can still turn a cell's colour.
    QCOMPARE(
        qFloatDistance(QuoteCell::valueOf(QLatin1String(bytes.constData(), bytes.size())), text.toFloat()), quint32(0));
}

void tst_quotecell::take_data()
{
    QTest::addColumn<QString>("before"); // the cell's text, its number read from it
    QTest::addColumn<QString>("after");
    QTest::addColumn<Shade>("shade");
    QTest::addColumn<bool>("changed");
    QTest::newRow("rise") << "101.5"
                          << "101.6" << Shade::Rise << true;
    QTest::newRow("fall") << "101.5"
                          << "101.4" << Shade::Fall << true;
    QTest::newRow("same text keeps its shade") << "101.5"
                                               << "101.5" << Shade::Fall << false;
    QTest::newRow("other text, same number") << "101.50"
                                             << "101.5" << Shade::Fall << true;
    QTest::newRow("from the empty cell") << "0"
                                         << "5" << Shade::Rise << true;
    QTest::newRow("to what is not a number") << "5"
                                             << "-" << Shade::Fall << true;
    QTest::newRow("longer text") << "9.5"
                                 << "10.25" << Shade::Rise << true;
    QTest::newRow("shorter text") << "101.25"
                                  << "99" << Shade::Fall << true;
    QTest::newRow("to the empty text") << "5"
                                       << "" << Shade::Fall << true;
}

void tst_quotecell::take()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(Shade, shade);
    QFETCH(bool, changed);
    QuoteCell::Cell cell;
    cell.text = before.toStdString();
    cell.value = before.toFloat();
    cell.shade = Shade::Fall; // the shade of an earlier change
    int unchanged = 0;
    const QByteArray bytes = after.toLatin1();
    QCOMPARE(QuoteCell::take(cell, QLatin1String(bytes.constData(), bytes.size()), unchanged), changed);
    QCOMPARE(cell.shown(), after);
    QCOMPARE(cell.shade, shade);
    QCOMPARE(cell.value, after.toFloat());
}

void tst_quotecell::unchangedRunTurnsWhite()
{
    QuoteCell::Cell cell { "10", 10, Shade::Rise };
    int unchanged = 0;
    const QLatin1String same("10");
    for (int i = 0; i < QuoteCell::unchangedLimit; ++i) {
        QVERIFY(!QuoteCell::take(cell, same, unchanged));
        QCOMPARE(cell.shade, Shade::Rise);
    }
    // The next unchanged value ends the run: the cell turns white, and the run starts again.
    QVERIFY(QuoteCell::take(cell, same, unchanged));
    QCOMPARE(cell.shade, Shade::White);
    QCOMPARE(unchanged, 0);
    // A change keeps the run's count: it belongs to the whole column.
    unchanged = 5;
    QVERIFY(QuoteCell::take(cell, QLatin1String("11"), unchanged));
    QCOMPARE(cell.shade, Shade::Rise);
    QCOMPARE(unchanged, 5);
    // Another text of the same number is an unchanged value: it runs on, and it is written.
    unchanged = QuoteCell::unchangedLimit;
    QVERIFY(QuoteCell::take(cell, QLatin1String("11.0"), unchanged));
    QCOMPARE(cell.shade, Shade::White);
    QCOMPARE(unchanged, 0);
    QCOMPARE(cell.shown(), QStringLiteral("11.0"));
}

void tst_quotecell::textsOfEveryLength()
{
    // Texts are compared and copied in steps that depend on their length: every length up to past the longest
    // step, with one byte other at each place, is a change, taken exactly; the same text is none.
    for (int size = 0; size <= 40; ++size) {
        const QByteArray text(size, '7');
        for (int place = 0; place < size; ++place) {
            QuoteCell::Cell cell { text.toStdString(), 0, Shade::None };
            QByteArray other = text;
            other[place] = '8';
            int unchanged = 0;
            QVERIFY(QuoteCell::take(cell, QLatin1String(other.constData(), other.size()), unchanged));
            QCOMPARE(QByteArray::fromStdString(cell.text), other);
        }
        QuoteCell::Cell cell { text.toStdString(), 0, Shade::None };
        int unchanged = 0;
        QVERIFY(!QuoteCell::take(cell, QLatin1String(text.constData(), text.size()), unchanged));
        QCOMPARE(unchanged, 1);
    }
}

QTEST_GUILESS_MAIN(tst_quotecell)
#include "tst_quotecell.moc"
