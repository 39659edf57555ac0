// The plain decimal reader the quote table and the stand-in's import share.
#include "feed/plaindecimal.h"

#include <QtTest>

#include <cmath>

class tst_plaindecimal : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
};

void tst_plaindecimal::read_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("plain");
    // Where plain is false this column is only a filler: read() looks at it for accepted texts
    // alone.
    QTest::addColumn<double>("value");
    QTest::newRow("price") << QByteArray("1234.25") << true << 1234.25;
    QTest::newRow("negative") << QByteArray("-0.5") << true << -0.5;
    QTest::newRow("whole") << QByteArray("7") << true << 7.0;
    QTest::newRow("empty") << QByteArray() << false << 0.0;
    QTest::newRow("minus alone") << QByteArray("-") << false << 0.0;
    QTest::newRow("point without digits") << QByteArray("5.") << false << 0.0;
    QTest::newRow("point first") << QByteArray(".5") << false << 0.0;
    QTest::newRow("plus sign") << QByteArray("+5") << false << 0.0;
    QTest::newRow("exponent") << QByteArray("1e3") << false << 0.0;
    QTest::newRow("space") << QByteArray(" 5") << false << 0.0;
    QTest::newRow("comma") << QByteArray("1,5") << false << 0.0;
    // 400 nines exceed the largest double, about 1.8e308; the text is refused rather than read as
    // infinity.
    QTest::newRow("too large for a double") << QByteArray(400, '9') << false << 0.0;
    // Each the double nearest to the decimal, whichever way it is found.
    QTest::newRow("a tenth") << QByteArray("0.1") << true << 0.1;
    QTest::newRow("leading and trailing zeros") << QByteArray("000123.4500") << true << 123.45;
    QTest::newRow("negative zero") << QByteArray("-0") << true << -0.0;
    // 1e22 is the largest power of ten a double holds exactly, so one exact division can still
    // give this value; with 23 digits that no longer works.
    QTest::newRow("22 fraction digits") << QByteArray("0.0000000000000000000001") << true << 1e-22;
    QTest::newRow("23 fraction digits") << QByteArray("0.00000000000000000000001") << true << 1e-23;
    QTest::newRow("digits of 2^53") << QByteArray("9007199254740992") << true << 9007199254740992.0;
    // 2^53 + 1 lies midway between two doubles, and the tie goes to the even one,
    // 9007199254740992.
    QTest::newRow("digits past 2^53") << QByteArray("9007199254740993") << true << 9007199254740993.0;
    QTest::newRow("digits past 2^53, with a point") << QByteArray("900719925474.0993") << true << 900719925474.0993;
    QTest::newRow("twenty digits") << QByteArray("12345678901234567890") << true << 12345678901234567890.0;
    QTest::newRow("nineteen digits, seventeen after the point")
        << QByteArray("12.34567890123456789") << true << 12.34567890123456789;
    QTest::newRow("seventeen digits past 2^53") << QByteArray("1720471230.4049401") << true << 1720471230.4049401;
    QTest::newRow("8 digits, 23 after the point")
        << QByteArray("0.00000000000000050887192") << true << 0.00000000000000050887192;
    // 0.1 has no exact double, so 2364878 * 0.1 can miss the last bit where 2364878 / 10 is
    // rounded just once.
    QTest::newRow("a tenth that no product of a reciprocal gives") << QByteArray("236487.8") << true << 236487.8;
}

void tst_plaindecimal::read()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, plain);
    QFETCH(double, value);
    // The reader gets the text's bounds, the second one past the last byte, and so needs no
    // terminator.
    const std::optional<double> read = readPlainDecimal(text.constData(), text.constData() + text.size());
    QCOMPARE(read.has_value(), plain);
    if (plain) {
        QCOMPARE(*read, value);
        // QCOMPARE on doubles allows a small relative difference, so the distance in representable
        // steps is checked too. That distance is 0 between 0.0 and -0.0, hence the sign check
        // after it.
        QCOMPARE(qFloatDistance(*read, value), quint64(0)); // to the last bit, sign included
        QCOMPARE(std::signbit(*read), std::signbit(value));
    }
}

QTEST_GUILESS_MAIN(tst_plaindecimal)
#include "tst_plaindecimal.moc"
