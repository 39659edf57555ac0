// The plain decimal reader the quote table and the stand-in's import share.
#include "app/plaindecimal.h"

#include <QtTest>

// Feeds byte strings to readPlainDecimal, one table row at a time, and checks whether a number
// comes back and which. The accepted rows are digits with an optional leading minus and, if there
// is a point, digits on both sides of it.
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
    // Four hundred nines are plain digits, but the value is near 1e400 and a double ends at about
    // 1.8e308, so it must be refused instead of read as infinity.
    QTest::newRow("too large for a double") << QByteArray(400, '9') << false << 0.0;
}

void tst_plaindecimal::read()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, plain);
    QFETCH(double, value);
    const std::optional<double> read = readPlainDecimal(text.constData(), text.constData() + text.size());
    QCOMPARE(read.has_value(), plain);
    // An empty optional must not be dereferenced.
    if (plain)
        QCOMPARE(*read, value);
}

QTEST_GUILESS_MAIN(tst_plaindecimal)
#include "tst_plaindecimal.moc"
