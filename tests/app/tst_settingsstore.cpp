// The settings store's keys, fallbacks and hostile values.
#include "app/settingsstore.h"
#include "app/storedvalue.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"

#include <QDataStream>
#include <QtTest>

#include <memory>

namespace {

// A QVariant serialised the way QSettings writes "@Variant(...)".
QByteArray streamed(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The layout depends on the stream version. At Qt_4_0 the data follows the four-byte type
    // number at once, while from Qt_4_2 on a null flag comes between them; the payloads built by
    // hand below rely on the older layout.
    stream.setVersion(QDataStream::Qt_4_0);
    stream << value;
    return bytes;
}

// QDataStream writes big-endian unless told otherwise, so 11 becomes the bytes 00 00 00 0b.
QByteArray bigEndian(quint32 n)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << n;
    return bytes;
}

// Bytes as the INI text holds them: every byte escaped as \xHH.
QByteArray escaped(const QByteArray& bytes)
{
    QByteArray text;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed. A byte below
    // 0x10 gets one digit, so 0x0b becomes \xb, and the next backslash or the closing bracket ends
    // it.
    for (const char c : bytes)
        text += "\\x" + QByteArray::number(static_cast<uchar>(c), 16);
    return text;
}

} // namespace

// Values in the settings store that do not read as what the program stores.
class tst_settingsstore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void payloads_data();
    void payloads();
    void craftedValuesReadAsAbsent_data();
    void craftedValuesReadAsAbsent();
    void wrongTypesReadAsAbsent_data();
    void wrongTypesReadAsAbsent();
    void ordinaryValuesStay();

private:
    // The tests write INI text straight to this path, so they can put in values that SettingsStore
    // itself would not write.
    QString storeFile() const { return m_env->settingsDir() + QStringLiteral("/Ferolux Company/Ferolux.conf"); }
    std::unique_ptr<TestEnvironment> m_env;
};

void tst_settingsstore::initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

// Qt Test calls this before every row, so a crafted value cannot reach the next one.
void tst_settingsstore::init() { TestEnvironment::clearSettings(); }

void tst_settingsstore::payloads_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("safe");
    // Payloads built by hand start with the type number, then a count or length, then the items.
    const QByteArray stringList = bigEndian(11);
    const QByteArray variantList = bigEndian(9);
    QTest::newRow("string list") << streamed(QStringList { "A", "B" }) << true;
    QTest::newRow("list of strings and numbers") << streamed(QVariantList { "A", 2, true }) << true;
    QTest::newRow("nested list") << streamed(QVariantList { QVariantList { "A" } }) << true;
    QTest::newRow("byte array") << streamed(QByteArray("abc")) << true;
    QTest::newRow("null string") << streamed(QString()) << true;
    QTest::newRow("string list claiming 2^31 items") << stringList + bigEndian(0x7fffffff) << false;
    QTest::newRow("string list claiming 2^32-1 items") << stringList + bigEndian(0xffffffff) << false;
    // Four bytes follow, room for a single type number at most, so the claimed count cannot be
    // true.
    QTest::newRow("variant list claiming 2^28 items") << variantList + bigEndian(0x10000000) + "))))" << false;
    QTest::newRow("string longer than the rest") << bigEndian(10) + bigEndian(1000) + "ab" << false;
    // QString is streamed as UTF-16 with its length in bytes. An odd length is wrong even though
    // all three bytes are there.
    QTest::newRow("string of odd length") << bigEndian(10) + bigEndian(3) + "abc" << false;
    // Two items are claimed. The first says 2 bytes and has them; the second says 4 and nothing is
    // left.
    QTest::newRow("list item cut short") << stringList + bigEndian(2) + bigEndian(2) + "ab" + bigEndian(4) << false;
    QTest::newRow("image") << bigEndian(70) + QByteArray(64, 'x') << false;
    QTest::newRow("user type by name") << bigEndian(127) + bigEndian(4) + "Evil" << false;
    // Well formed, but refused for its type.
    QTest::newRow("map") << streamed(QVariantMap { { "a", 1 } }) << false;
    // Six lists inside one another are refused, while the two of the nested list above pass.
    QTest::newRow("lists nested too deep") << streamed(
        QVariantList { QVariantList { QVariantList { QVariantList { QVariantList { QVariantList {} } } } } })
                                           << false;
    QTest::newRow("empty") << QByteArray() << false;
    // The size is given because the bytes are NULs, and a plain C string would end at the first.
    QTest::newRow("type cut short") << QByteArray("\0\0", 2) << false;
}

void tst_settingsstore::payloads()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, safe);
    QCOMPARE(StoredValue::isSafeVariantPayload(payload), safe);
}

void tst_settingsstore::craftedValuesReadAsAbsent_data()
{
    QTest::addColumn<QByteArray>("value");
    // The list that made every start abort: a QStringList that claims 2^31-1 items and holds none.
    QTest::newRow("string list of 2^31-1 items, Qt's own escapes")
        << QByteArray("@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)");
    QTest::newRow("same, every byte escaped") << "@Variant(" + escaped(bigEndian(11) + bigEndian(0x7fffffff)) + ")";
    QTest::newRow("variant list in quotes") << "\"@Variant(" + escaped(bigEndian(9) + bigEndian(0x7fffffff)) + ")\"";
    // The comma makes QSettings read a list, so the crafted text is one item and not the whole
    // value.
    QTest::newRow("as the second item of a list")
        << "ACC-I, @Variant(" + escaped(bigEndian(11) + bigEndian(0x7fffffff)) + ")";
    QTest::newRow("date") << QByteArray("@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0)");
}

void tst_settingsstore::craftedValuesReadAsAbsent()
{
    QFETCH(QByteArray, value);
    // Written before the store is opened, with sound keys on both sides of the crafted one to show
    // that only that one is lost.
    QVERIFY(writeFile(storeFile(),
        "[General]\nvalue=0123456789ABCDEF0123456789ABCDEF\nselectedSymbolsList=" + value
            + "\ncorrExchList=FUTURE\ndisableAutoBackfill5=true\n"));
    const auto store = SettingsStore::open();
    // Read without an exception: the crafted key is absent, every other one as stored.
    QCOMPARE(SettingsStore::read(*store, SettingsStore::selectedSymbolsList), QStringList());
    QCOMPARE(SettingsStore::read(*store, SettingsStore::corrExchList), QStringList { "FUTURE" });
    QCOMPARE(
        SettingsStore::read(*store, SettingsStore::userIdentifier), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    QVERIFY(SettingsStore::read(*store, SettingsStore::disableAutoBackfill5));
    // The key is gone from the store itself, not just answered with a fallback.
    QVERIFY(!store->contains(SettingsStore::Key::selectedSymbolsList));
    // And writing goes on as usual.
    SettingsStore::write(*store, SettingsStore::selectedSymbolsList, QStringList { "NIFTY-I", "ACC-I" });
    // Puts the new list in the file, so the status below also covers the writing.
    store->sync();
    QCOMPARE(store->status(), QSettings::NoError);
    QCOMPARE(SettingsStore::read(*SettingsStore::open(), SettingsStore::selectedSymbolsList),
        QStringList({ "NIFTY-I", "ACC-I" }));
}

void tst_settingsstore::wrongTypesReadAsAbsent_data()
{
    QTest::addColumn<QByteArray>("line");
    // The payload is sound as a variant, but its items are numbers and must not come back as
    // symbol names.
    QTest::newRow("list of numbers") << "selectedSymbolsList=@Variant(" + escaped(streamed(QVariantList { 1, 2 }))
            + ")";
    QTest::newRow("byte array for a list") << QByteArray("selectedSymbolsList=@ByteArray(ACC-I)");
    // %20 is how the INI format writes a space in a key.
    QTest::newRow("word for a number") << QByteArray("Data%20Mode=two");
    // Far above 2147483647, the largest 32-bit int, so it must not be cut down to some other
    // number.
    QTest::newRow("number too large") << QByteArray("Data%20Mode=99999999999999");
    QTest::newRow("word for a boolean") << QByteArray("saveLayout=perhaps");
    QTest::newRow("list for a boolean") << QByteArray("saveLayout=true, true");
    QTest::newRow("list for the identifier") << QByteArray("value=A, B");
}

void tst_settingsstore::wrongTypesReadAsAbsent()
{
    QFETCH(QByteArray, line);
    QVERIFY(writeFile(storeFile(), "[General]\n" + line + "\n"));
    const auto store = SettingsStore::open();
    // All four keys are read in every row. At most one is set in the file, so each read must give
    // its fallback.
    QCOMPARE(SettingsStore::read(*store, SettingsStore::selectedSymbolsList), QStringList());
    QCOMPARE(SettingsStore::read(*store, SettingsStore::dataMode), 0);
    QCOMPARE(SettingsStore::read(*store, SettingsStore::saveLayout), false);
    QCOMPARE(SettingsStore::read(*store, SettingsStore::userIdentifier), QString());
}

void tst_settingsstore::ordinaryValuesStay()
{
    {
        // The store ends with this block, and QSettings saves its changes when destroyed, so the
        // file read below is complete.
        const auto store = SettingsStore::open();
        // An ampersand, a comma inside an item and quotes must survive the escaping of the INI
        // text.
        SettingsStore::write(*store, SettingsStore::selectedSymbolsList, QStringList { "M&M", "a, b", "\"q\"" });
        SettingsStore::write(*store, SettingsStore::corrExchList, QStringList { "CASH" });
        SettingsStore::write(*store, SettingsStore::dataMode, 2);
        SettingsStore::write(*store, SettingsStore::saveLayout, true);
        // QSettings writes an empty list as @Invalid(), another value starting with @, which
        // opening the store must leave alone.
        store->setValue(QStringLiteral("empty"), QStringList());
    }
    const QByteArray before = readFile(storeFile());
    const auto store = SettingsStore::open();
    QCOMPARE(readFile(storeFile()), before); // nothing taken out
    QCOMPARE(SettingsStore::read(*store, SettingsStore::selectedSymbolsList), QStringList({ "M&M", "a, b", "\"q\"" }));
    QCOMPARE(SettingsStore::read(*store, SettingsStore::corrExchList), QStringList { "CASH" });
    QCOMPARE(SettingsStore::read(*store, SettingsStore::dataMode), 2);
    QVERIFY(SettingsStore::read(*store, SettingsStore::saveLayout));
}

QTEST_GUILESS_MAIN(tst_settingsstore)
#include "tst_settingsstore.moc"
