// The settings dialog.
#include "app/settingsstore.h"
#include "dialogs/settings.h"
#include "support/testenvironment.h"

#include "ui_settings.h"

#include <QPushButton>
#include <QtTest>

#include <memory>

namespace Key = SettingsStore::Key;

// Checks the settings dialog against a real settings store: its fixed form, what it shows for
// stored values, and what OK, Cancel and Escape do to the store. The store is the state shared by
// the tests: it is emptied before each test function and data row, so a case starts from nothing
// stored. The tests reach into the dialog's ui widgets and members directly, then compare them
// with values read through a newly opened store. Loading and saving are driven by data tables
// whose boxes lists keep one fixed order.
class TestSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }
    void init() { TestEnvironment::clearSettings(); }

    void form();
    void loadSettings_data();
    void loadSettings();
    void okStoresOptions_data();
    void okStoresOptions();
    void cancelStoresNothing();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestSettingsDialog::form()
{
    settings dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("settings"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), QSize(490, 252));
    QCOMPARE(dialog.maximumSize(), QSize(490, 252));
    QCOMPARE(dialog.windowOpacity(), 1.0);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);

    struct Cell {
        QWidget* widget;
        int row, column, rowSpan, columnSpan, points;
        // Left empty for the button box, which has no text property to compare.
        QString caption;
    };
    Ui::settings* ui = dialog.ui;
    const QList<Cell> cells = {
        { ui->label, 0, 0, 1, 1, 11, QStringLiteral("Data Mode :") },
        { ui->mode1, 0, 1, 1, 1, 11, QStringLiteral("Mode 1") },
        { ui->mode2, 0, 2, 1, 1, 11, QStringLiteral("Mode 2(default)") },
        { ui->autoBackfill5, 3, 0, 1, 4, 11, QStringLiteral("Disable 5 Day Auto Backfill") },
        { ui->fastBackfill, 4, 0, 1, 4, 11, QStringLiteral("Fast Backfill") },
        { ui->saveLayout, 5, 0, 1, 4, 11, QStringLiteral("Save Layout") },
        { ui->controlAmibroker, 6, 0, 1, 4, 11, QStringLiteral("Control Amibroker From DataFeed") },
        { ui->buttonBox, 7, 0, 1, 2, 10, QString() },
    };
    for (const Cell& cell : cells) {
        // indexOf() gives -1 for a widget outside the grid. That must be caught first, because
        // getItemPosition() would then leave the four ints unset.
        const int index = ui->gridLayout->indexOf(cell.widget);
        QVERIFY2(index >= 0, qPrintable(cell.widget->objectName()));
        int row, column, rowSpan, columnSpan;
        ui->gridLayout->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QList<int>({ row, column, rowSpan, columnSpan }),
            QList<int>({ cell.row, cell.column, cell.rowSpan, cell.columnSpan }));
        QCOMPARE(cell.widget->font().family(), QStringLiteral("Verdana"));
        QCOMPARE(cell.widget->font().pointSize(), cell.points);
        if (!cell.caption.isEmpty())
            QCOMPARE(cell.widget->property("text").toString(), cell.caption);
    }
    QCOMPARE(ui->buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // List comparison is ordered, so this also fixes that mode2 comes before mode1 in the group.
    QCOMPARE(ui->buttonGroup->buttons(), QList<QAbstractButton*>({ ui->mode2, ui->mode1 }));
    QVERIFY(ui->buttonGroup->exclusive());
}

void TestSettingsDialog::loadSettings_data()
{
    // The column names and types must match the QFETCH lines in loadSettings().
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("mode2");
    QTest::addColumn<QList<bool>>("boxes"); // autoBackfill5, fastBackfill, saveLayout, controlAmibroker
    QTest::addColumn<int>("dataMode");

    // The form ticks three boxes; with nothing stored they all show unticked.
    QTest::newRow("nothing stored") << QVariantMap() << false << QList<bool> { false, false, false, false } << 0;
    QTest::newRow("first-run values") << QVariantMap { { Key::disableAutoBackfill5, false }, { Key::dataMode, 2 },
        { Key::fastBackfill, true }, { Key::saveLayout, false }, { Key::controlAmibroker, false } }
                                      << true << QList<bool> { false, true, false, false } << 2;
    QTest::newRow("mode 1, all on") << QVariantMap { { Key::disableAutoBackfill5, true }, { Key::dataMode, 1 },
        { Key::fastBackfill, true }, { Key::saveLayout, true }, { Key::controlAmibroker, true } }
                                    << false << QList<bool> { true, true, true, true } << 1;
    // The buttons and the member may disagree: 7 shows as mode 1, yet dataMode keeps the 7.
    QTest::newRow("unknown mode shows mode 1")
        << QVariantMap { { Key::dataMode, 7 } } << false << QList<bool> { false, false, false, false } << 7;
    // The text "two" does not convert to an int and gives 0, so this row expects the same as
    // nothing stored.
    QTest::newRow("unreadable mode") << QVariantMap { { Key::dataMode, QStringLiteral("two") } } << false
                                     << QList<bool> { false, false, false, false } << 0;
}

void TestSettingsDialog::loadSettings()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, mode2);
    QFETCH(QList<bool>, boxes);
    QFETCH(int, dataMode);
    {
        const auto store = SettingsStore::open();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            store->setValue(it.key(), it.value());
    }
    // loadSettings() is not called before the checks below, so they hold only if constructing the
    // dialog already reads the store.
    settings dialog;
    Ui::settings* ui = dialog.ui;
    QCOMPARE(ui->mode2->isChecked(), mode2);
    QCOMPARE(ui->mode1->isChecked(), !mode2);
    QCOMPARE(QList<bool>({ ui->autoBackfill5->isChecked(), ui->fastBackfill->isChecked(), ui->saveLayout->isChecked(),
                 ui->controlAmibroker->isChecked() }),
        boxes);
    QCOMPARE(dialog.dataMode, dataMode);
    QCOMPARE(dialog.controlAmibrokerSetting, boxes.at(3));

    // A later change in the store shows at the next load, as before every showing.
    SettingsStore::open()->setValue(Key::controlAmibroker, !boxes.at(3));
    dialog.loadSettings();
    // The flipped value differs from what was shown in every row, so a load that did nothing would
    // fail here.
    QCOMPARE(ui->controlAmibroker->isChecked(), !boxes.at(3));
    QCOMPARE(dialog.controlAmibrokerSetting, !boxes.at(3));
}

void TestSettingsDialog::okStoresOptions_data()
{
    QTest::addColumn<bool>("mode1");
    QTest::addColumn<QList<bool>>("boxes");
    QTest::addColumn<int>("storedMode");
    // The two rows hold opposite patterns, so each box is stored once ticked and once unticked,
    // and a mix-up of neighbouring boxes shows.
    QTest::newRow("mode 1") << true << QList<bool> { true, false, true, false } << 1;
    QTest::newRow("mode 2") << false << QList<bool> { false, true, false, true } << 2;
}

void TestSettingsDialog::okStoresOptions()
{
    QFETCH(bool, mode1);
    QFETCH(QList<bool>, boxes);
    QFETCH(int, storedMode);

    settings dialog;
    Ui::settings* ui = dialog.ui;
    // Shown first, so that being invisible after the click proves that OK closed it.
    dialog.show();
    (mode1 ? ui->mode1 : ui->mode2)->setChecked(true);
    ui->autoBackfill5->setChecked(boxes.at(0));
    ui->fastBackfill->setChecked(boxes.at(1));
    ui->saveLayout->setChecked(boxes.at(2));
    ui->controlAmibroker->setChecked(boxes.at(3));
    ui->buttonBox->button(QDialogButtonBox::Ok)->click();

    QVERIFY(!dialog.isVisible());
    const auto store = SettingsStore::open();
    QCOMPARE(store->value(Key::dataMode).toInt(), storedMode);
    // The autoBackfill5 tick is stored under disableAutoBackfill5 as it is, not inverted: the
    // "mode 1" row ticks it and reads back true.
    QCOMPARE(QList<bool>({ store->value(Key::disableAutoBackfill5).toBool(), store->value(Key::fastBackfill).toBool(),
                 store->value(Key::saveLayout).toBool(), store->value(Key::controlAmibroker).toBool() }),
        boxes);
    // The members follow the confirmed values at once.
    QCOMPARE(dialog.dataMode, storedMode);
    QCOMPARE(dialog.controlAmibrokerSetting, boxes.at(3));
}

void TestSettingsDialog::cancelStoresNothing()
{
    // One known key is the baseline: the edits below would change its value and add others if they
    // were written.
    SettingsStore::open()->setValue(Key::saveLayout, true);
    settings dialog;
    Ui::settings* ui = dialog.ui;
    dialog.show();
    ui->mode2->setChecked(true);
    ui->saveLayout->setChecked(false);
    ui->controlAmibroker->setChecked(true);
    ui->buttonBox->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!dialog.isVisible());

    const auto store = SettingsStore::open();
    // Comparing the whole key list also catches a key written with its default value, which a
    // check of single values would miss.
    QCOMPARE(store->allKeys(), QStringList { Key::saveLayout });
    QCOMPARE(store->value(Key::saveLayout).toBool(), true);
    // The box was ticked, but the member follows only confirmed values.
    QCOMPARE(dialog.controlAmibrokerSetting, false);

    // Escape (the dialog's own reject) writes nothing either.
    dialog.show();
    ui->fastBackfill->setChecked(true);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(SettingsStore::open()->allKeys(), QStringList { Key::saveLayout });

    // Reloading replaces the dropped edits with the stored state: no stored mode shows mode 1,
    // saveLayout is true again, and the missing fastBackfill reads as unticked.
    dialog.loadSettings();
    QVERIFY(ui->mode1->isChecked());
    QVERIFY(ui->saveLayout->isChecked());
    QVERIFY(!ui->fastBackfill->isChecked());
}

// Widgets need a QApplication, which this macro creates. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
