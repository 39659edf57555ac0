// The main window: its form, the live feed's display, the quote table and the close.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "app/eventlog.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "dialogs/infobox.h"
#include "dialogs/settings.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "mainwindow/progressthrottle.h"
#include "net/liveurl.h"
#include "net/mydownloader.h"
#include "standin/standinbroker.h"
#include <QAbstractButton>

#include "support/lists.h"
#include "support/modalcloser.h"
#include "support/recordingbroker.h"
#include "support/requestlog.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"
#include "support/testhttpserver.h"
#include "support/windowfixture.h"

#include "ui_amibrokerlivedata2.h"
#include "ui_settings.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <memory>
#include <thread>

namespace Key = SettingsStore::Key;

namespace {

// Background the table gives a cell whose new number is higher than the one it showed; fall is its
// counterpart for a lower one. The tests compare exact colours, so these must match the table's
// own values.
const QColor rise(173, 216, 230);
const QColor fall(255, 192, 203);

// Builds one quote record as the feed sends it. The table takes the symbol from the second field,
// the price from the fifth and the quantity from the sixth, so ("A-I", "10", "1") gives
// "NSE,A-I,20261218,11:45:03,10,1,0,0" and a line end.
QByteArray quoteLine(const QString& symbol, const QString& ltp, const QString& ltq)
{
    // The three texts go in through one arg() call, which fills all markers at once, so a percent
    // sign inside a symbol is not taken for a further marker.
    return QStringLiteral("NSE,%1,20261218,11:45:03,%2,%3,0,0\n").arg(symbol, ltp, ltq).toLatin1();
}

// Stands in for the desktop's browser and mail program. QDesktopServices calls the handler's slot
// by its name, so this has to be a QObject with a slot called "open", and it must be unregistered
// before it is destroyed.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened; a test compares the whole list, so an extra or
    // missing call shows up too.
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form_data();
    void form();
    void windowProperties();
    void segmentButtonsCanBeClicked();
    void construction();

    void enableInterfaceRestoresAndStarts();
    void enableInterfaceWithNothingStored();
    void initialRequest();
    void rebuildBeforeAndAfterTheFeed();
    void progressTexts();

    void priceDirections_data();
    void priceDirections();
    void sharedUnchangedCounters();
    void rowsWithoutRecordKeepTheirValues();
    void hostileAnswers_data();
    void hostileAnswers();
    void emptyWatchList();
    void deleteRow();

    void closeSequence_data();
    void closeSequence();
    void copyId();
    void contactSupport();
    void supportLinkThatCannotOpen_data();
    void supportLinkThatCannotOpen();
    void refusedSupportLink_data();
    void refusedSupportLink();
    void outsideTextsArePlain_data();
    void outsideTextsArePlain();
    void broadcastShowsMarkupAndLoadsNothing_data();
    void broadcastShowsMarkupAndLoadsNothing();
    void settingsButton();

    void livePathThroughTheBroker();
    void withoutBrokerTheFeedSaysSoOnce();
    void firstRequestLeavesAtOnce();
    void eventLogOffIsToldInMessages();

private:
    // Makes the window, hands it to the current Cycle and stores it in m_window; the helpers below
    // use that pointer, so a test calls this first.
    amibrokerlivedata2* makeWindow();
    // Takes two parallel lists: entry i of exchanges is the segment of entry i of symbols, so both
    // need the same length.
    void setWatchList(const QStringList& symbols, const QStringList& exchanges);
    void answer(const QByteArray& body);
    QuoteTableView* table() const { return m_window->ui->displayTableWidget; }
    QString cell(int row, int column) const
    {
        return row < table()->rowCount() ? table()->text(row, column) : QStringLiteral("<none>");
    }
    QColor colour(int row, int column) const
    {
        // For a missing row this is an invalid colour, which equals none of the expected ones.
        return row < table()->rowCount() ? table()->background(row, column).color() : QColor();
    }
    // Clicks a row's painted button with the mouse, at its centre.
    void clickButton(int row, int column) const
    {
        // A failed check leaves only this helper; the calling test is marked as failed but runs on
        // to its own next check.
        QVERIFY(table()->hasButton(row, column));
        // The buttons are painted and are no widgets of their own, so the click goes to the
        // viewport, in whose coordinates buttonRect() answers.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, table()->buttonRect(row, column).center());
    }

    // Members are destroyed from the last to the first, so a Cycle still alive goes before the
    // database and the environment that its window uses.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
    // Owns the window and the downloaders adopted during one test; replaced in init() and emptied
    // in cleanup().
    std::unique_ptr<Cycle> m_cycle;
    // Not an owner: the Cycle frees the window, and after that this pointer must not be used.
    amibrokerlivedata2* m_window = nullptr;
    // Filled by RecordingBroker through a pointer, in call order. It must outlive the broker,
    // which is why cleanup() frees the Cycle while this list still exists.
    QStringList m_calls;
};

// WindowTests::setUp fills both holders and returns a text that is empty on success. If this check
// fails, Qt Test runs none of the test functions.
void TestMainWindow::initTestCase()
{
    const QString problem = WindowTests::setUp(m_env, m_db);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Gives each test, and each data row, a clean start: no stored settings, no broker journal, no
// recorded calls and a new Cycle.
void TestMainWindow::init()
{
    TestEnvironment::clearSettings();
    // The test of the live path reads the journal from its first line and expects Activate()
    // there, so lines left by an earlier test would break it.
    QFile::remove(StandInBroker::journalFile());
    m_calls.clear();
    // Has to stand before makeWindow() or answer() runs, as both hand their objects to it through
    // the static Cycle::adopt().
    m_cycle = std::make_unique<Cycle>();
}

// Runs after a failed test as well, so a test that returns early leaves no window or thread
// behind. Two things may already be gone here: some tests reset the Cycle themselves, and a second
// reset of an empty pointer does nothing.
void TestMainWindow::cleanup()
{
    m_cycle.reset(); // stops and frees the window, the worker and the downloaders
    m_window = nullptr;
}

// The window is built but not shown, which is enough for most tests; those that need real
// visibility call show() themselves. Settings that the constructor is to see must be stored before
// this call.
amibrokerlivedata2* TestMainWindow::makeWindow()
{
    m_window = new amibrokerlivedata2;
    Cycle::adopt(m_window);
    return m_window;
}

// Sets the watch list directly in the worker and rebuilds the table from it, passing by the stored
// settings and the request address. Rows come out in list order, which is why tests can address
// them by index.
void TestMainWindow::setWatchList(const QStringList& symbols, const QStringList& exchanges)
{
    m_window->importWorker->selectedSymbolsList = symbols;
    m_window->importWorker->corrExchList = exchanges;
    m_window->addDisplayTable();
}

// Hands the table an answer as the live downloader would hold it, without any network.
void TestMainWindow::answer(const QByteArray& body)
{
    // Made once, on the first answer of a test; later answers reuse it, and a feed that already
    // runs keeps its own downloader. Adopting it lets cleanup() free it with the window.
    if (!m_window->liveDownloader) {
        m_window->liveDownloader
            = new MyDownloader(Paths::quoteFileName, QStringLiteral("http://127.0.0.1:9/"), Paths::dataRoot(), 0);
        Cycle::adopt(m_window->liveDownloader);
    }
    // The buffer is replaced, not appended to, so each call is one complete answer. The table is
    // updated within this call, so a test can compare cells directly afterwards without waiting.
    m_window->liveDownloader->replyBuffer = body;
    m_window->updateDisplayTable();
}

// One row per widget of the form. The geometry is relative to the parent: cashBox at (8, 20)
// inside the "Feeds" box at (20, 100) stands at (28, 120) in the window.
void TestMainWindow::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("styleSheet");

    const QString window = QStringLiteral("amibrokerlivedata2");
    const QString blue = QStringLiteral("background-color: rgb(0, 79, 116);\ncolor: rgb(244, 244, 244);");
    const QString lilac = QStringLiteral("background-color: rgb(215, 218, 255);");
    const QString light = QStringLiteral("background-color: rgb(244, 244, 244);");
    const QString white = QStringLiteral("background-color: rgb(255, 255, 255);");
    const QString barText = QStringLiteral("color: rgb(255, 255, 255);");
    // Uses the widget's name both as the row's tag, so that a failure names the widget, and as the
    // object name that form() searches for.
    const auto row = [](const QString& name, const char* cls, const QString& parent, QRect geometry,
                         const QString& caption, int points, const QString& style) {
        QTest::newRow(qPrintable(name)) << name << QString::fromLatin1(cls) << parent << geometry << caption << points
                                        << style;
    };
    // These two names serve as a widget's own name and as the parent's name of the widgets inside
    // it, so the variables keep both uses the same.
    const QString feeds = QStringLiteral("realTimeDataGroupBox");
    const QString days = QStringLiteral("backfillGroup");
    row("contactSupportButton", "QPushButton", window, { 540, 100, 191, 51 }, "Contact Support", 10,
        "background-color: rgb(0, 0, 0);\ncolor: rgb(255, 255, 255);");
    row(feeds, "QGroupBox", window, { 20, 100, 511, 51 }, "Feeds", 10, "");
    // The seven segment buttons stand in one line with 7 pixels between them: this one ends at 8 +
    // 61 = 69 and the next begins at 76. The last ends at 445 + 58 = 503, inside the box's width
    // of 511. Widening one means moving those to its right.
    row("cashBox", "QRadioButton", feeds, { 8, 20, 61, 17 }, "CASH", 7, "");
    row("futureBox", "QRadioButton", feeds, { 76, 20, 73, 17 }, "FUTURE", 7, "");
    row("optionBox", "QRadioButton", feeds, { 156, 20, 72, 17 }, "OPTION", 7, "");
    row("commBox", "QRadioButton", feeds, { 235, 20, 66, 17 }, "COMM", 7, "");
    row("currBox", "QRadioButton", feeds, { 308, 20, 62, 17 }, "CURR", 7, "");
    row("spotBox", "QRadioButton", feeds, { 377, 20, 61, 17 }, "SPOT", 7, "");
    row("agricommBox", "QRadioButton", feeds, { 445, 20, 58, 17 }, "AGRI", 7, "");
    row("copyIDButton", "QPushButton", window, { 440, 20, 100, 71 }, "Copy ID", 10, blue);
    row("amibrokerPathButton", "QPushButton", window, { 20, 20, 121, 71 }, "Settings", 10, blue);
    row("restartButton", "QPushButton", window, { 145, 20, 91, 71 }, "Restart", 10, blue);
    row(days, "QGroupBox", window, { 242, 18, 191, 71 }, "Backfill Days", 8, "");
    // With 0 points the box has no font of its own and takes the 8 points of the backfillGroup
    // around it.
    row("daysBox", "QComboBox", days, { 10, 29, 61, 31 }, "", 0, "");
    row("backfillButton", "QPushButton", days, { 80, 20, 101, 41 }, "Backfill", 10, blue);
    row("softwareIDLabel", "QLabel", window, { 20, 474, 71, 31 }, "USER ID :", 10, "");
    // Wide enough for the feed's own states beside the probe's two words; no placeholder text.
    row("statusLabel", "QLabel", window, { 441, 518, 290, 31 }, "", 10, "");
    // Overlaps softwareIDLabel, which reaches down to y 505, and label_2, which begins at y 520.
    // It stays beneath both because it is the lowest in the stacking order, which
    // windowProperties() checks.
    row("connectButton", "QPushButton", window, { 30, 500, 16, 23 }, "Connect", 0, "");
    row("progressBar", "QProgressBar", window, { 270, 350, 71, 32 }, "", 9, barText);
    row("progressBarRT", "QProgressBar", window, { 222, 430, 298, 38 }, "", 9, barText);
    row("machineIDLabel", "QLineEdit", window, { 100, 474, 311, 31 }, "", 10, "");
    row("label_2", "QLabel", window, { 20, 520, 71, 20 }, "Messages :", 10, "");
    row("messageBox", "QTextEdit", window, { 100, 518, 331, 54 }, "", 9, "");
    row("pushButton", "QPushButton", window, { 544, 20, 81, 71 }, "EOD", 10,
        "background-color: rgb(170, 0, 0);\ncolor: rgb(238, 238, 238);");
    row("symbolsListWidget", "QListWidget", window, { 20, 160, 195, 241 }, "", 0, white);
    row("selectAll", "QPushButton", window, { 20, 403, 94, 32 }, "Select All", 9, lilac);
    row("selectNone", "QPushButton", window, { 115, 403, 101, 32 }, "None", 9, lilac);
    row("addSelected", "QPushButton", window, { 20, 436, 196, 32 }, "Add Symbol", 9, lilac);
    row("displayTableWidget", "QuoteTableView", window, { 222, 160, 509, 265 }, "", 0, white);
    row("DeleteAll", "QPushButton", window, { 630, 473, 101, 40 }, "Delete All", 9,
        "background-color: rgb(157, 0, 0);\ncolor: rgb(255, 255, 255);");
    row("save_list", "QPushButton", window, { 525, 430, 101, 38 }, "Save", 0, light);
    row("load_list_2", "QPushButton", window, { 630, 430, 101, 38 }, "Load", 0, light);
}

void TestMainWindow::form()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(int, points);
    QFETCH(QString, styleSheet);

    makeWindow();
    // Searches all levels by object name, so widgets inside the two group boxes are found as well;
    // the parent is compared separately below.
    auto* widget = m_window->findChild<QWidget*>(name);
    QVERIFY(widget);
    // Compares the exact class, so a base class in place of QuoteTableView would fail even if it
    // looked the same.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->geometry(), geometry);
    // points 0: no font of its own; the parent's Verdana is inherited.
    QCOMPARE(widget->testAttribute(Qt::WA_SetFont), points != 0);
    QCOMPARE(widget->font().family(), QStringLiteral("Verdana"));
    // A widget without its own font must show its parent's size: connectButton takes 9 from the
    // window, daysBox takes 8 from its group box.
    QCOMPARE(widget->font().pointSize(), points != 0 ? points : widget->parentWidget()->font().pointSize());
    // Only the widget's own style sheet is compared; the window's grey background, which applies
    // to its children too, does not appear here.
    QCOMPARE(widget->styleSheet(), styleSheet);
    // The caption is compared for group boxes, buttons and labels only. For other classes, such as
    // the progress bars and the text box, the caption column of the data row is not read.
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        QCOMPARE(group->title(), caption);
    else if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLabel*>(widget))
        QCOMPARE(widget->property("text").toString(), caption);
}

void TestMainWindow::windowProperties()
{
    makeWindow();
    amibrokerlivedata2* w = m_window;
    Ui::amibrokerlivedata2* ui = w->ui;
    QCOMPARE(w->windowTitle(), QStringLiteral("www.vendor.example (Ferolux 4.02 M)"));
    // Size, minimum and maximum are equal, so the user cannot resize the window; the fixed
    // geometries of the form rely on that.
    QCOMPARE(w->size(), QSize(754, 578));
    QCOMPARE(w->minimumSize(), QSize(754, 578));
    QCOMPARE(w->maximumSize(), QSize(754, 578));
    QCOMPARE(w->font().family(), QStringLiteral("Verdana"));
    QCOMPARE(w->font().pointSize(), 9);
    QCOMPARE(w->styleSheet(), QStringLiteral("background-color: rgb(170, 170, 170);"));
    // The picture itself must be there, not only the icon's file name.
    QVERIFY(!w->windowIcon().pixmap(QSize(32, 32)).isNull());
    // Needs a tolerance because Qt keeps the opacity in steps of 1/255: 0.97 becomes 247/255,
    // about 0.9686, which is 0.0014 away.
    QVERIFY(qAbs(w->windowOpacity() - 0.97) < 0.005);
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);

    // Stacking: created in table order, the connect button lowest of all.
    QStringList stacking;
    // The children list runs from the lowest to the topmost widget, as raising and lowering
    // reorder it. Plain objects and child windows, such as dialogs, have no place in this stacking
    // and are left out.
    for (QObject* child : w->children())
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            stacking << child->objectName();
    // Only direct children are listed, so the radio buttons and the contents of the backfill box
    // do not appear.
    QCOMPARE(stacking,
        QStringList({ "connectButton", "contactSupportButton", "realTimeDataGroupBox", "copyIDButton",
            "amibrokerPathButton", "restartButton", "backfillGroup", "softwareIDLabel", "statusLabel", "progressBar",
            "progressBarRT", "machineIDLabel", "label_2", "messageBox", "pushButton", "symbolsListWidget", "selectAll",
            "selectNone", "addSelected", "displayTableWidget", "DeleteAll", "save_list", "load_list_2" }));

    // Auto-exclusive buttons shut each other out only among siblings, so both conditions matter:
    // the flag and the common parent.
    for (QRadioButton* button : w->segmentButtons()) {
        QVERIFY(button->autoExclusive());
        QCOMPARE(button->parentWidget(), ui->realTimeDataGroupBox);
        QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->objectName()));
    }
    // The agricultural commodities' caption is short; hovering names the segment.
    QCOMPARE(ui->agricommBox->text(), QStringLiteral("AGRI"));
    QCOMPARE(ui->agricommBox->toolTip(), QStringLiteral("Agricultural commodities (NCDEX)"));
    // Two clicks in a row show the exclusion at work: choosing spot must clear option without any
    // further code.
    ui->optionBox->click();
    ui->spotBox->click();
    QVERIFY(!ui->optionBox->isChecked());
    QVERIFY(ui->spotBox->isChecked());

    QCOMPARE(ui->displayTableWidget->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(ui->machineIDLabel->isReadOnly());
    // Before the hand-over the field already holds an identifier of exactly 32 upper-case hex
    // digits, which enableInterface() later replaces with the one it is given.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(ui->machineIDLabel->text()).hasMatch());
    QCOMPARE(ui->machineIDLabel->minimumHeight(), 30);
    QVERIFY(ui->messageBox->isReadOnly());
    QCOMPARE(ui->messageBox->lineWidth(), 0);
    QVERIFY(ui->messageBox->toPlainText().isEmpty());
    // The block's alignment can carry a vertical part as well, so only the horizontal bits are
    // compared.
    QCOMPARE(
        ui->messageBox->document()->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    for (QProgressBar* bar : { ui->progressBar, ui->progressBarRT }) {
        QVERIFY(bar->isTextVisible());
        QCOMPARE(bar->alignment(), Qt::AlignCenter);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->baseSize(), QSize(0, 30));
    }
    QCOMPARE(ui->softwareIDLabel->minimumHeight(), 30);
    QCOMPARE(ui->statusLabel->minimumHeight(), 30);
    QCOMPARE(ui->statusLabel->baseSize(), QSize(0, 30));
    // The form's own choices, in force until enableInterface() puts the list it is given in their
    // place.
    QStringList days;
    for (int i = 0; i < ui->daysBox->count(); ++i)
        days << ui->daysBox->itemText(i);
    QCOMPARE(days, QStringList({ "1", "3", "5", "10", "15", "20", "30", "60", "90", "120" }));
}

// Each segment button lies wholly inside its group box, is seen there, and a click at its middle, as a
// user makes it, lands on it and chooses that segment.
void TestMainWindow::segmentButtonsCanBeClicked()
{
    makeWindow();
    m_window->show();
    // The visible region and the window handle used below only mean something once the window is
    // on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    const QList<QRadioButton*> buttons = m_window->segmentButtons();
    // In the order of the exchange values and of the stored "checkbox<i>" flags.
    QStringList objectNames;
    for (QRadioButton* button : buttons)
        objectNames << button->objectName();
    QCOMPARE(
        objectNames, names({ "cashBox", "futureBox", "optionBox", "commBox", "currBox", "spotBox", "agricommBox" }));
    for (QRadioButton* button : buttons) {
        QWidget* group = button->parentWidget();
        const QString name = button->objectName();
        // Both rectangles are in the group box's coordinates, so no mapping is needed.
        QVERIFY2(
            group->rect().contains(button->geometry()), qPrintable(name + QStringLiteral(" lies outside its group")));
        // The visible region leaves out what the parent clips and what other widgets cover; only a
        // button seen in full has a region as large as its own rectangle.
        QCOMPARE(button->visibleRegion().boundingRect(), button->rect());
        // Each names its segment, and the name is seen whole.
        QVERIFY2(!button->text().isEmpty(), qPrintable(name));
        // The size hint is the width the caption needs in the current font, so this fails when a
        // font or caption change would cut the text, even if the geometry is untouched.
        QVERIFY2(button->sizeHint().width() <= button->width(),
            qPrintable(name
                + QStringLiteral(" clips its caption: %1 of %2 px")
                      .arg(button->width())
                      .arg(button->sizeHint().width())));

        // childAt() and the click on the window handle both expect window coordinates, while the
        // button's rectangle starts at its own corner.
        const QPoint middle = button->mapTo(m_window, button->rect().center());
        QWidget* hit = m_window->childAt(middle);
        // childAt() gives the topmost widget at the point, or null if there is none, so the
        // message has to handle both cases.
        QVERIFY2(hit == button,
            qPrintable(
                name + QStringLiteral(" is covered by ") + (hit ? hit->objectName() : QStringLiteral("nothing"))));
        // Through the window system, which hands the click to whatever widget lies under the point.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, middle);
        // Each click also clears the button chosen in the round before, as the seven are
        // exclusive.
        QVERIFY2(button->isChecked(), qPrintable(name));
    }
}

// Pins what the constructor alone sets up, before any hand-over: the account database is open and
// the backfill downloader exists, but the feed has no downloader and no segment is chosen.
void TestMainWindow::construction()
{
    makeWindow();
    amibrokerlivedata2* w = m_window;
    QCOMPARE(w->urlScheme, QStringLiteral("http"));
    QCOMPARE(w->amibrokerDatabasePath, QDir::toNativeSeparators(Paths::databaseFolder()));
    QCOMPARE(w->contactSupportLink, QStringLiteral("www.vendor.example"));
    QVERIFY(w->currentExchange.isEmpty());
    // The live downloader appears only when the feed starts, and other code takes its absence to
    // mean that the feed is not running yet.
    QVERIFY(!w->liveDownloader);
    QVERIFY(w->importWorker);
    QCOMPARE(w->settingsDialog->parent(), w);
    QCOMPARE(w->ltpUnchangedCount, 0);
    QCOMPARE(w->ltqUnchangedCount, 0);
    for (bool checked : w->segmentChecked)
        QVERIFY(!checked);
    QVERIFY(w->accountDatabase.isOpen());
    QVERIFY(w->accountQuery);

    QVERIFY(w->backfillDownloader);
    QCOMPARE(w->backfillDownloader->fileName, QStringLiteral("autobackfill.txt"));
    // The address is just this word until a real one is set, so the downloader must not be polled
    // in this state.
    QCOMPARE(w->backfillDownloader->url.toString(), QStringLiteral("symbolUrl"));
    QCOMPARE(w->backfillDownloader->destinationExtr, Paths::backfillFolder() + QLatin1Char('/'));
    QCOMPARE(w->backfillDownloader->method, 0);
    // Returns false if the thread still runs after 5 seconds. Waiting for its end first means the
    // timer below is not read while the thread may still touch it.
    QVERIFY(w->backfillDownloader->wait(5000)); // its thread arms the polling and ends
    QVERIFY(!w->backfillDownloader->pollTimer->isActive());

    // The list shows the contracts of the chosen segment, and none is chosen yet.
    QCOMPARE(w->ui->symbolsListWidget->count(), 0);
    for (QRadioButton* button : w->segmentButtons())
        QVERIFY(!button->isChecked());
}

// Follows the start with a stored session: the watch list and the segment flags come back, the
// table is built, and the feed starts for exactly that list.
void TestMainWindow::enableInterfaceRestoresAndStarts()
{
    // The contract lists of both flagged segments need an entry, so that each has something to
    // show when it is chosen.
    QVERIFY(m_db->addContracts(QStringLiteral("OPTION"), { QStringLiteral("NIFTY24DEC24000CE") }));
    QVERIFY(m_db->addContracts(QStringLiteral("SPOTINDEX"), { QStringLiteral("NIFTY") }));
    {
        const auto store = SettingsStore::open();
        // NIFTY is listed by the segment that ends up shown: restored before that segment is chosen, it is
        // ticked there, so "Add Symbol" keeps it.
        store->setValue(Key::selectedSymbolsList, QStringList({ "ACC-I", "M&M", "NIFTY" }));
        // Paired with the symbols by position: ACC-I is FUTURE, M&M is CASH and NIFTY is
        // SPOTINDEX.
        store->setValue(Key::corrExchList, QStringList({ "FUTURE", "CASH", "SPOTINDEX" }));
        // Flags are numbered like the segment buttons, from 0 for cash, so 2 is option and 5 is
        // spot. Two are set to see which one wins.
        store->setValue(SettingsStore::segmentFlagKey(2), true);
        store->setValue(SettingsStore::segmentFlagKey(5), true);
    }
    makeWindow();
    amibrokerlivedata2* w = m_window;
    // Has to be in place before the feed starts, since the broker's first calls come with the
    // start.
    w->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls);
    // A loopback address, so the requests of the running feed stay on this machine; this test
    // looks at the request's address, not at an answer.
    w->NetworkDataPathGet = QStringLiteral("127.0.0.1:9/live");
    w->SecureKey = QStringLiteral("KEY");

    // Closes message boxes as they open and keeps their titles. A modal box would otherwise hold
    // the test until someone clicked it.
    ModalCloser closer;
    const QString uid = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
    // Takes the user ID, the choices for the backfill days and the broadcast text, then restores
    // the watch list and starts the feed.
    w->enableInterface(uid, { "2", "4" }, QStringLiteral("Hello"));

    Ui::amibrokerlivedata2* ui = w->ui;
    // The form's ten entries are replaced by the two given here, not extended.
    QCOMPARE(ui->daysBox->count(), 2);
    QCOMPARE(ui->daysBox->itemText(1), QStringLiteral("4"));
    QCOMPARE(ui->messageBox->toPlainText(), QStringLiteral("Hello"));
    QCOMPARE(ui->machineIDLabel->text(), uid);
    for (QRadioButton* button : w->segmentButtons())
        QVERIFY(button->isEnabled());

    // The feed runs on the one live downloader, re-targeted at the restored watch list.
    QVERIFY(ui->connectButton->isHidden());
    QVERIFY(!ui->connectButton->isEnabled());
    QVERIFY(w->liveDownloader);
    QCOMPARE(w->liveDownloader->fileName, QStringLiteral("rt.txt"));
    QCOMPARE(w->liveDownloader->pollTimer->interval(), 700);
    QVERIFY(w->liveDownloader->pollTimer->isActive());
    QCOMPARE(w->liveDownloader->timeoutTimer->interval(), 5000);
    QCOMPARE(w->liveDownloader->method, 0);
    // The ampersand in M&M must travel as %26, or it would end the "send" parameter, and the bar
    // between symbols is %7C. arg() fills the lowest-numbered marker, which is %1, so the %7 and
    // %26 in this text are left alone; a second arg() call would replace the %7.
    QCOMPARE(w->liveDownloader->url.toString(QUrl::FullyEncoded),
        QStringLiteral("http://127.0.0.1:9/live?uid=%1&send=ACC-I%7CM%26M%7CNIFTY&hash=KEY").arg(uid));
    // Only the first two calls are compared: the order matters, activating before loading the
    // database, and what follows is left open.
    QCOMPARE(m_calls.mid(0, 2),
        QStringList({ QStringLiteral("Activate()"),
            QStringLiteral("LoadDatabase(%1)").arg(QDir::toNativeSeparators(Paths::databaseFolder())) }));

    // Flags 2 and 5: option first, then spot, which stays checked.
    QVERIFY(ui->spotBox->isChecked());
    QVERIFY(!ui->optionBox->isChecked());
    // The flags are applied in rising order and the buttons are exclusive, so the highest one set
    // decides the segment shown.
    QCOMPARE(w->currentExchange, QStringLiteral("SPOTINDEX"));
    QCOMPARE(ui->symbolsListWidget->count(), 1);
    QCOMPARE(ui->symbolsListWidget->item(0)->checkState(), Qt::Checked);
    // The flag in memory follows the button: once spot is chosen, the stored flag of option is no
    // longer held as set.
    QVERIFY(w->segmentChecked[5]);
    QVERIFY(!w->segmentChecked[2]);

    QCOMPARE(table()->rowCount(), 3);
    QCOMPARE(cell(0, 0), QStringLiteral("ACC-I"));
    QCOMPARE(cell(1, 0), QStringLiteral("M&M"));
    QCOMPARE(cell(2, 0), QStringLiteral("NIFTY"));
    // Showing two segments during the start ticks and unticks list entries; none of that may drop,
    // double or reorder the restored symbols.
    QCOMPARE(w->importWorker->selectedSymbolsList, QStringList({ "ACC-I", "M&M", "NIFTY" }));
    QVERIFY(closer.titles().isEmpty());
}

// With no stored list the user is told once to add symbols, but the feed starts all the same, as
// the rest of the start does not depend on the list.
void TestMainWindow::enableInterfaceWithNothingStored()
{
    makeWindow();
    m_window->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls);
    ModalCloser closer;
    m_window->enableInterface(QStringLiteral("FEDCBA9876543210FEDCBA9876543210"), { "1" }, QString());
    QCOMPARE(closer.titles(), QStringList { QStringLiteral("Select Symbols") });
    QCOMPARE(closer.boxes().first().text, QStringLiteral("No Symbol Selected.\nPlease Add Symbols for Live Data!"));
    for (QRadioButton* button : m_window->segmentButtons())
        QVERIFY(!button->isChecked());
    QCOMPARE(m_window->ui->symbolsListWidget->count(), 0);
    QVERIFY(m_window->liveDownloader); // streaming started regardless
    QVERIFY(m_calls.contains(QStringLiteral("Activate()")));
}

// Starts the feed without a watch list, so the request asks for five built-in symbols instead of
// sending an empty list.
void TestMainWindow::initialRequest()
{
    makeWindow();
    m_window->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls);
    m_window->NetworkDataPathGet = QStringLiteral("quotes.example/rt");
    // Chosen for its special characters: the plus must become %2B, since many servers read a bare
    // plus in a query as a space, while the slash is allowed there and stays.
    m_window->SecureKey = QStringLiteral("a+b/c");
    m_window->ui->machineIDLabel->setText(QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    m_window->on_connectButton_clicked();
    MyDownloader* live = m_window->liveDownloader;
    QVERIFY(live);
    // Compared fully encoded, because the default form of toString() decodes some characters and
    // would hide how the request really leaves.
    QCOMPARE(live->url.toString(QUrl::FullyEncoded),
        QStringLiteral("http://quotes.example/rt?uid=00112233445566778899AABBCCDDEEFF"
                       "&send=ACC-I%7CADANIENT-I%7CADANIPORTS-I%7CADANIPOWER-I%7CAMARAJABAT-I&hash=a%2Bb/c"));
    QCOMPARE(live->method, 0);
    QCOMPARE(live->destinationExtr, Paths::dataRoot());
    QVERIFY(!m_window->ui->connectButton->isEnabled());

    // A second start would make a second downloader; the feed is started once.
    m_window->on_connectButton_clicked();
    QCOMPARE(m_window->liveDownloader, live);
}

// Changes the watch list before and during the feed. A short list is asked for with method 0 at
// the Get address, a long one with method 1 at the Post address, and the way back must work too.
void TestMainWindow::rebuildBeforeAndAfterTheFeed()
{
    makeWindow();
    amibrokerlivedata2* w = m_window;
    w->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls);
    // The two addresses differ in host and path, so the checks below can tell which of them was
    // used.
    w->NetworkDataPathGet = QStringLiteral("get.example/rt");
    w->NetworkDataPathPost = QStringLiteral("post.example/rtpost");
    w->SecureKey = QStringLiteral("KEY");
    w->importWorker->selectedSymbolsList = QStringList { "ACC-I" };
    w->importWorker->corrExchList = QStringList { "FUTURE" };

    // Before the feed: only the table follows.
    w->updateUrlDataState();
    QVERIFY(!w->liveDownloader);
    QCOMPARE(table()->rowCount(), 1);

    w->on_connectButton_clicked();
    QStringList many;
    // SYMBOL0-I to SYMBOL199-I make 2090 characters of names before any separators, enough to push
    // the request to the other method.
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("SYMBOL%1-I").arg(i);
    w->importWorker->selectedSymbolsList = many;
    // The segments must grow along with the symbols, as the two lists are read as pairs.
    w->importWorker->corrExchList = repeated(many.size(), QStringLiteral("FUTURE"));
    w->updateUrlDataState();
    QCOMPARE(w->liveDownloader->method, 1);
    QVERIFY(w->liveDownloader->url.toString().startsWith(QStringLiteral("http://post.example/rtpost?uid=")));
    QCOMPARE(w->liveDownloader->fileName, QStringLiteral("rt.txt"));
    QCOMPARE(table()->rowCount(), 200);

    w->importWorker->selectedSymbolsList = QStringList { "ACC-I" };
    w->importWorker->corrExchList = QStringList { "FUTURE" };
    w->updateUrlDataState();
    // The same downloader changes back once the list is short again; both the method and the
    // address have to switch, as one without the other would ask the wrong place.
    QCOMPARE(w->liveDownloader->method, 0);
    QVERIFY(w->liveDownloader->url.toString().startsWith(QStringLiteral("http://get.example/rt?uid=")));
    QCOMPARE(table()->rowCount(), 1);
}

// Covers the text and value of both progress bars and how they thin out reports: the first is
// shown at once, and those arriving within 100 ms are held, with only the latest surviving.
void TestMainWindow::progressTexts()
{
    makeWindow();
    Ui::amibrokerlivedata2* ui = m_window->ui;
    m_window->updateProgress(QStringLiteral("37.5"), QStringLiteral("1.5 kB/s"));
    // The fraction is cut off, as the bar counts in whole steps: 37.5 becomes 37.
    QCOMPARE(ui->progressBar->value(), 37);
    QCOMPARE(ui->progressBar->text(), QStringLiteral("Tick Data : 1.5 kB/s"));
    // The live bar, too, keeps the report shown until 100 ms have passed, then ends on the last.
    for (int i = 1; i <= 20; ++i)
        m_window->updateProgress(QString::number(i * 5), QStringLiteral("%1.0 kB/s").arg(i));
    // A text that is no number counts as 0. As the last of the series it is also the report that
    // must appear in the end, so both its text and the 0 are checked below.
    m_window->updateProgress(QStringLiteral("not a number"), QStringLiteral("0.0 bytes/sec"));
    // The 21 reports since then came within the interval, so the first text still stands.
    QCOMPARE(ui->progressBar->text(), QStringLiteral("Tick Data : 1.5 kB/s"));
    // The held report appears from a timer, which needs the event loop; the macro keeps that
    // running while it waits.
    QTRY_COMPARE_WITH_TIMEOUT(ui->progressBar->text(), QStringLiteral("Tick Data : 0.0 bytes/sec"), 2000);
    QCOMPARE(ui->progressBar->value(), 0);

    MyDownloader* backfill = m_window->backfillDownloader;
    // The bar's text names the symbol being loaded, RELIANCE-I, which is taken from the "send"
    // parameter of this address.
    backfill->url = QUrl(QStringLiteral("http://bf.example/get?uid=U&hash=K&send=RELIANCE-I"));
    // The test joins the signal to the window's slot itself, as no backfill is started here that
    // would do so.
    connect(backfill, &MyDownloader::updateProgress2, m_window, &amibrokerlivedata2::updateProgress2);
    emit backfill->updateProgress2(QStringLiteral("100"), QStringLiteral("2.0 kB/s"));
    QCOMPARE(ui->progressBarRT->value(), 100);
    QCOMPARE(ui->progressBarRT->text(), QStringLiteral("Backfill: RELIANCE-I at 2.0 kB/s"));

    // Reports in quick succession: the bar keeps the one shown until 100 ms have passed, then ends on the last.
    for (int i = 1; i <= 20; ++i)
        emit backfill->updateProgress2(QString::number(i * 5), QStringLiteral("%1.0 kB/s").arg(i));
    QCOMPARE(ui->progressBarRT->text(), QStringLiteral("Backfill: RELIANCE-I at 2.0 kB/s"));
    QTRY_COMPARE_WITH_TIMEOUT(ui->progressBarRT->text(), QStringLiteral("Backfill: RELIANCE-I at 20.0 kB/s"), 2000);
    QCOMPARE(ui->progressBarRT->value(), 100);
    // A report still held when the run ends gives way to the run's own last text.
    emit backfill->updateProgress2(QStringLiteral("50"), QStringLiteral("9.0 kB/s"));
    ui->progressBarRT->setFormat(QStringLiteral("Backfill Done"));
    // Twice the throttle's interval is long enough for a held report to come out if it had not
    // been dropped, so the unchanged text proves that it was.
    QTest::qWait(2 * ProgressThrottle::intervalMs);
    QCOMPARE(ui->progressBarRT->text(), QStringLiteral("Backfill Done"));

    // Disabled first, so that the check below can only pass if responseError() switches the button
    // on again.
    ui->backfillButton->setEnabled(false);
    m_window->responseError();
    QVERIFY(ui->backfillButton->isEnabled());
}

// Each row feeds one number, or two in turn, to the same cell. The colour depends on the numeric
// comparison with what the cell showed before, and a new cell shows 0.
void TestMainWindow::priceDirections_data()
{
    QTest::addColumn<QString>("before"); // empty: no earlier answer, the cell still shows "0"
    QTest::addColumn<QString>("after");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("first answer rises from 0") << QString() << "101.5" << rise;
    QTest::newRow("rise") << "101.5"
                          << "101.6" << rise;
    QTest::newRow("fall") << "101.6"
                          << "101.5" << fall;
    // Shows that the start value 0 really takes part in the comparison: -1 is below it, so even a
    // first answer can be a fall.
    QTest::newRow("negative from 0") << QString() << "-1" << fall;
    // The cell shows the text "n/a" as it came, but it is compared as 0, and going from 5 to 0 is
    // a fall.
    QTest::newRow("text that is no number reads 0") << "5"
                                                    << "n/a" << fall;
}

// The same text is sent as price and as quantity, so one row checks both columns.
void TestMainWindow::priceDirections()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QColor, expected);
    makeWindow();
    setWatchList({ "ACC-I" }, { "FUTURE" });
    // Without an earlier answer the cell still holds its 0 when the tested one arrives.
    if (!before.isEmpty())
        answer(quoteLine(QStringLiteral("ACC-I"), before, before));
    answer(quoteLine(QStringLiteral("ACC-I"), after, after));
    QCOMPARE(cell(0, 1), after);
    QCOMPARE(cell(0, 2), after);
    QCOMPARE(colour(0, 1), expected);
    QCOMPARE(colour(0, 2), expected);
}

// The counts of unchanged values belong to the window, not to a row: all rows add to one count for
// prices and one for quantities. With ten rows each repeated answer adds 10 to both.
void TestMainWindow::sharedUnchangedCounters()
{
    makeWindow();
    QStringList symbols;
    QByteArray body;
    for (int i = 0; i < 10; ++i) {
        symbols << QStringLiteral("S%1-I").arg(i);
        body += quoteLine(symbols.last(), QStringLiteral("100"), QStringLiteral("5"));
    }
    setWatchList(symbols, repeated(10, QStringLiteral("CASH")));
    answer(body); // every cell rises from 0
    QCOMPARE(m_window->ltpUnchangedCount, 0);

    answer(body);
    QCOMPARE(m_window->ltpUnchangedCount, 10);
    QCOMPARE(m_window->ltqUnchangedCount, 10);
    answer(body);
    QCOMPARE(m_window->ltpUnchangedCount, 20);
    // The 30th unchanged value, in the last row, passes 29: that cell turns white and the count starts over.
    answer(body);
    QCOMPARE(m_window->ltpUnchangedCount, 0);
    QCOMPARE(m_window->ltqUnchangedCount, 0);
    // After the fourth answer the count stood at 20 + 9 = 29 once these nine rows were done, which
    // is not yet past the limit, so they keep the colour of their last change.
    for (int row = 0; row < 9; ++row)
        QCOMPARE(colour(row, 1), rise);
    QCOMPARE(colour(9, 1), QColor(Qt::white));
    QCOMPARE(colour(9, 2), QColor(Qt::white));

    // A changed price does not count; the quantities of the same answer still do.
    QByteArray mixed = body;
    // The pattern includes the symbol and the time, so only the price of S3-I changes from 100 to
    // 99 and its quantity stays.
    mixed.replace("NSE,S3-I,20261218,11:45:03,100,", "NSE,S3-I,20261218,11:45:03,99,");
    answer(mixed);
    // Nine prices were unchanged and one fell, while all ten quantities were unchanged, so the two
    // counts part ways.
    QCOMPARE(m_window->ltpUnchangedCount, 9);
    QCOMPARE(m_window->ltqUnchangedCount, 10);
    QCOMPARE(colour(3, 1), fall);
}

// An answer need not name every symbol. A row without a record keeps both its text and its colour,
// and records that belong to no row are passed over.
void TestMainWindow::rowsWithoutRecordKeepTheirValues()
{
    makeWindow();
    setWatchList({ "A-I", "B-I", "C-I" }, { "CASH", "CASH", "CASH" });
    answer(quoteLine("A-I", "10", "1") + quoteLine("B-I", "20", "2"));
    // B-I comes twice and the first record wins; the "Failed" line names A-I but carries no
    // values; Z-I is not on the watch list and must not add a row.
    answer(quoteLine("B-I", "19", "3") + quoteLine("B-I", "50", "50") + "Failed,A-I\n" + quoteLine("Z-I", "1", "1"));
    QCOMPARE(cell(0, 1), QStringLiteral("10"));
    QCOMPARE(colour(0, 1), rise);
    QCOMPARE(cell(1, 1), QStringLiteral("19")); // the first record of B-I
    QCOMPARE(colour(1, 1), fall);
    QCOMPARE(cell(1, 2), QStringLiteral("3"));
    // C-I has had no record in either answer, so it still shows the 0 it started with.
    QCOMPARE(cell(2, 1), QStringLiteral("0"));
    QCOMPARE(table()->rowCount(), 3);
    QCOMPARE(table()->headerText(1), QStringLiteral("LTP"));
}

// Odd bodies and what the row A-I shows afterwards: "0" where no usable record is found, "7" and
// "8" where the record is still read.
void TestMainWindow::hostileAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("ltp");
    QTest::addColumn<QString>("ltq");
    QTest::newRow("empty body") << QByteArray() << "0"
                                << "0";
    // The length is given because the text holds a NUL, at which the constructor would otherwise
    // stop: 4 + 1 + 16 = 21 bytes. The answer is read only up to the NUL, so the record behind it
    // does not count.
    QTest::newRow("NUL before the record") << QByteArray("junk\0NSE,A-I,d,t,7,8\n", 21) << "0"
                                           << "0";
    // Here the NUL comes after the complete record of 16 bytes, which is therefore used; the NUL
    // and the two bytes after it bring the length to 19.
    QTest::newRow("NUL after the record") << QByteArray("NSE,A-I,d,t,7,8\n\0\xff\xfe", 19) << "7"
                                          << "8";
    QTest::newRow("CR LF") << QByteArray("NSE,A-I,d,t,7,8\r\n") << "7"
                           << "8";
    // The last line has a price but no quantity. A record that is too short is dropped as a whole,
    // so the price stays 0 as well.
    QTest::newRow("short lines") << QByteArray("A-I\nNSE,A-I\nNSE,A-I,d,t,7\n") << "0"
                                 << "0";
    // The word "Failed" rules the line out wherever it stands, even after fields that look
    // complete.
    QTest::newRow("Failed") << QByteArray("NSE,A-I,d,t,7,8,Failed\n") << "0"
                            << "0";
    // Symbols are matched by case: "a-i" is not A-I.
    QTest::newRow("unknown symbols") << QByteArray("NSE,X-I,d,t,7,8\nNSE,a-i,d,t,7,8\n") << "0"
                                     << "0";
    // A line of 1,048,576 commas has no symbol to match; the valid record on the next line must
    // still be found.
    QTest::newRow("megabyte line") << QByteArray(1 << 20, ',') + "\nNSE,A-I,d,t,7,8\n"
                                   << "7"
                                   << "8";
}

void TestMainWindow::hostileAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, ltp);
    QFETCH(QString, ltq);
    makeWindow();
    setWatchList({ "A-I", "B-I" }, { "CASH", "CASH" });
    answer(body);
    QCOMPARE(table()->rowCount(), 2);
    QCOMPARE(cell(0, 0), QStringLiteral("A-I"));
    QCOMPARE(cell(0, 1), ltp);
    QCOMPARE(cell(0, 2), ltq);
    // No body names B-I, so a value here would mean that a record had landed in the wrong row.
    QCOMPARE(cell(1, 1), QStringLiteral("0"));
}

// With an empty list the table has no rows but keeps its five columns and headings, and a record
// that arrives finds no row to fill.
void TestMainWindow::emptyWatchList()
{
    makeWindow();
    setWatchList({}, {});
    answer(quoteLine("A-I", "1", "1"));
    QCOMPARE(table()->rowCount(), 0);
    QCOMPARE(table()->columnCount(), 5);
    QStringList headers;
    for (int column = 0; column < 5; ++column)
        headers << table()->headerText(column);
    QCOMPARE(headers, QStringList({ "SYMBOL", "LTP", "LTQ", "Backfill", "Del" }));
    // The last column is 60 wide in an empty table; deleteRow() sees it at 30 once there are rows.
    QCOMPARE(table()->columnWidth(4), 60);
    QCOMPARE(table()->columnWidth(0), 165);
}

void TestMainWindow::deleteRow()
{
    makeWindow();
    // The same name in two segments: each row's button removes its own position.
    setWatchList({ "A-I", "B-I", "C-I", "B-I" }, { "CASH", "FUTURE", "CASH", "CASH" });
    QCOMPARE(table()->columnWidth(4), 30);
    answer(quoteLine("A-I", "10", "1") + quoteLine("B-I", "20", "2") + quoteLine("C-I", "30", "3"));

    // The buttons are painted from two template push buttons and carry the row's tags.
    QCOMPARE(table()->buttonLook(4)->text(), QStringLiteral("X"));
    QCOMPARE(table()->buttonLook(3)->text(), QStringLiteral("Backfill"));
    QCOMPARE(table()->buttonRect(0, 4).width(), 30);
    // One pixel less than the column, which the grid line takes.
    QCOMPARE(table()->buttonRect(0, 3).width(), table()->columnWidth(3) - 1); // the cell, within its grid line
    QCOMPARE(table()->buttonLook(4)->font(), table()->font());
    QCOMPARE(table()->buttonLook(3)->font(), table()->font());
    // Row 3 is the second B-I. Its tags hold the name and the segment, which is what tells it from
    // row 1.
    QCOMPARE(table()->quoteModel()->row(3).buttonSymbol, QStringLiteral("B-I"));
    QCOMPARE(table()->quoteModel()->row(3).exchange, QStringLiteral("CASH"));
    // A press released away from the button is no click.
    QTest::mousePress(table()->viewport(), Qt::LeftButton, {}, table()->buttonRect(0, 4).center());
    // Pressed on the X of row 0 and released on its symbol cell, so all four rows must still be
    // there.
    QTest::mouseRelease(
        table()->viewport(), Qt::LeftButton, {}, table()->visualRect(table()->model()->index(0, 0)).center());
    QCOMPARE(table()->rowCount(), 4);

    // Deleting by name would hit the first B-I in row 1 and leave CASH in place of FUTURE; the
    // segments compared below show that position 3 was removed from both lists.
    clickButton(3, 4);
    QCOMPARE(m_window->importWorker->selectedSymbolsList, QStringList({ "A-I", "B-I", "C-I" }));
    QCOMPARE(m_window->importWorker->corrExchList, QStringList({ "CASH", "FUTURE", "CASH" }));
    QCOMPARE(table()->rowCount(), 3);

    clickButton(1, 4);
    QCOMPARE(m_window->importWorker->selectedSymbolsList, QStringList({ "A-I", "C-I" }));
    QCOMPARE(m_window->importWorker->corrExchList, QStringList({ "CASH", "CASH" }));
    QCOMPARE(table()->rowCount(), 2);
    // The rows left keep their values and colours without a new answer. C-I has moved up from row
    // 2 to row 1 and must bring its quantity and its button's tags along.
    QCOMPARE(cell(0, 0), QStringLiteral("A-I"));
    QCOMPARE(cell(0, 1), QStringLiteral("10"));
    QCOMPARE(colour(0, 1), rise);
    QCOMPARE(cell(1, 0), QStringLiteral("C-I"));
    QCOMPARE(cell(1, 2), QStringLiteral("3"));
    QCOMPARE(table()->quoteModel()->row(1).buttonSymbol, QStringLiteral("C-I"));
    QCOMPARE(table()->quoteModel()->row(1).exchange, QStringLiteral("CASH"));

    // The next answer still lands in the right rows.
    answer(quoteLine("C-I", "31", "3"));
    // A lookup from symbol to row made before the deletions would now point to the wrong place;
    // the new price has to reach C-I in its new row.
    QCOMPARE(cell(1, 1), QStringLiteral("31"));
    QCOMPARE(cell(0, 1), QStringLiteral("10"));

    // Deleting the lower row first leaves row 0 where it is, so both indices are right when they
    // are used.
    clickButton(1, 4);
    clickButton(0, 4);
    QCOMPARE(table()->rowCount(), 0);
    QVERIFY(m_window->importWorker->selectedSymbolsList.isEmpty());
    QVERIFY(m_window->importWorker->corrExchList.isEmpty());
}

// Lists the exact broker calls on closing. The database is saved in every case, the layout before
// it if that is switched on, and Quit comes last if the broker is to be ended with the window.
void TestMainWindow::closeSequence_data()
{
    QTest::addColumn<QVariant>("saveLayout"); // invalid: not stored
    QTest::addColumn<bool>("controlAmibroker");
    QTest::addColumn<QStringList>("calls");
    const QString layout = QStringLiteral("SaveLayout(%1)").arg(QDir::toNativeSeparators(Paths::layoutFile()));
    const QString save = QStringLiteral("SaveDatabase()");
    const QString quit = QStringLiteral("Quit(30000)");
    // A setting that was never stored counts as off, the same as a stored false in the next row.
    QTest::newRow("layout absent, broker kept") << QVariant() << false << QStringList { save };
    QTest::newRow("layout off, broker kept") << QVariant(false) << false << QStringList { save };
    QTest::newRow("layout on, broker kept") << QVariant(true) << false << QStringList { layout, save };
    QTest::newRow("layout on, broker ended") << QVariant(true) << true << QStringList { layout, save, quit };
    QTest::newRow("layout absent, broker ended") << QVariant() << true << QStringList { save, quit };
}

void TestMainWindow::closeSequence()
{
    QFETCH(QVariant, saveLayout);
    QFETCH(bool, controlAmibroker);
    QFETCH(QStringList, calls);

    // Stored before the window is built, while the layout setting below is written afterwards and
    // still counts at the close.
    SettingsStore::open()->setValue(Key::controlAmibroker, controlAmibroker);
    makeWindow();
    amibrokerlivedata2* w = m_window;
    w->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls);
    if (saveLayout.isValid())
        SettingsStore::open()->setValue(Key::saveLayout, saveLayout);
    // Sets only segment 3, so the loop below can tell each flag's own value from its neighbours'.
    w->segmentChecked = { false, false, false, true, false, false, false };
    w->importWorker->selectedSymbolsList = QStringList { "GOLD-I", "M&M" };
    w->importWorker->corrExchList = QStringList { "MCX", "CASH" };
    w->show();

    // Returns false if the window refuses to close. The feed was not started, so the calls
    // recorded are those of the close alone.
    QVERIFY(w->close());
    QCOMPARE(m_calls, calls);
    QVERIFY(!w->isVisible());

    const auto store = SettingsStore::open();
    // All seven flags are read: closing has to write the false ones too, or a segment from an
    // earlier session would come back as chosen.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(store->value(SettingsStore::segmentFlagKey(i)).toBool(), i == 3);
    QCOMPARE(store->value(Key::selectedSymbolsList).toStringList(), QStringList({ "GOLD-I", "M&M" }));
    QCOMPARE(store->value(Key::corrExchList).toStringList(), QStringList({ "MCX", "CASH" }));
}

void TestMainWindow::copyId()
{
    makeWindow();
    // The user ID is whatever the constructor put there, so it is read from the field and not
    // written out here.
    const QString placeholder = m_window->ui->machineIDLabel->text();
    ModalCloser closer;
    QTest::mouseClick(m_window->ui->copyIDButton, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard),
        QStringLiteral("Software : Ferolux \nUser ID  : ") + placeholder + QStringLiteral("\nVersion  : 4.02"));
    QCOMPARE(closer.titles(), QStringList { QStringLiteral("Software Details") });
    QCOMPARE(closer.boxes().first().text,
        QStringLiteral("\nYour details copied to clipboard. Right click and Paste to Share\n"));
}

void TestMainWindow::contactSupport()
{
    UrlRecorder recorder;
    // With a handler set, opening an address of this scheme calls the recorder's slot, and no
    // browser or mail program starts.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
    makeWindow();
    ModalCloser closer;
    QTest::mouseClick(m_window->ui->contactSupportButton, Qt::LeftButton);
    m_window->contactSupportLink = QStringLiteral("support.example/help");
    QTest::mouseClick(m_window->ui->contactSupportButton, Qt::LeftButton);
    m_window->contactSupportLink = QStringLiteral("mailto:help@vendor.example?subject=Ferolux");
    QTest::mouseClick(m_window->ui->contactSupportButton, Qt::LeftButton);
    // Taken back before the comparisons, since a failed one returns at once and the handlers would
    // then point to a recorder that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QCOMPARE(recorder.urls,
        QList<QUrl>(
            { QUrl(QStringLiteral("http://www.vendor.example")), QUrl(QStringLiteral("http://support.example/help")),
                QUrl(QStringLiteral("mailto:help@vendor.example?subject=Ferolux")) }));
    QCOMPARE(closer.boxes().size(), 0);
}

void TestMainWindow::supportLinkThatCannotOpen_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("url"); // handed to the desktop
    QTest::addColumn<QString>("shown"); // the address the box ends with
    QTest::newRow("web site") << "support.example/help"
                              << "http://support.example/help"
                              << "http://support.example/help";
    // For mail the box shows the bare address, without the scheme and the subject, as that is what
    // a user can copy into a mail program.
    QTest::newRow("mail") << "mailto:help@vendor.example?subject=Ferolux"
                          << "mailto:help@vendor.example?subject=Ferolux"
                          << "help@vendor.example";
}

// The desktop has nothing that opens the address (no browser, no mail program): a box tells so and shows it.
void TestMainWindow::supportLinkThatCannotOpen()
{
    QFETCH(QString, link);
    QFETCH(QString, url);
    QFETCH(QString, shown);
    makeWindow();
    QList<QUrl> asked;
    // Replaces the function that hands the address to the desktop; returning false plays a desktop
    // that has no program for it. It refers to a local list, so it may be called only while this
    // test function runs.
    m_window->openSupportUrl = [&asked](const QUrl& u) {
        asked << u;
        return false;
    };
    m_window->contactSupportLink = link;
    ModalCloser closer;
    QTest::mouseClick(m_window->ui->contactSupportButton, Qt::LeftButton);
    QCOMPARE(asked, QList<QUrl> { QUrl(url) });
    QCOMPARE(closer.titles(), QStringList { QStringLiteral("Contact Support") });
    // The address stands alone on the last line of the box.
    QVERIFY2(closer.boxes().at(0).text.endsWith(QLatin1Char('\n') + shown), qPrintable(closer.boxes().at(0).text));
    QVERIFY(closer.boxes().at(0).text.startsWith(QStringLiteral("No web browser or mail program could be started")));

    // Opened, nothing is said.
    m_window->openSupportUrl = [&asked](const QUrl& u) {
        asked << u;
        return true;
    };
    QTest::mouseClick(m_window->ui->contactSupportButton, Qt::LeftButton);
    // One call from each click, and still only the one box from the first: success is silent.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(closer.boxes().size(), 1);
}

// Links that must not reach the desktop: files and shares, other programs' schemes and plain
// markup.
void TestMainWindow::refusedSupportLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("share") << "file://host/share/setup.exe";
    // In the source each backslash is doubled; the link itself begins with two.
    QTest::newRow("UNC path") << "\\\\host\\share\\setup.exe";
    QTest::newRow("troubleshooter") << "ms-msdt:/id PCWDiagnostic";
    QTest::newRow("search") << "search-ms:query=a&crumb=location:\\\\host\\share";
    QTest::newRow("markup") << "<img src=\"file://host/share/a.png\">";
}

void TestMainWindow::refusedSupportLink()
{
    QFETCH(QString, link);
    UrlRecorder recorder;
    const QStringList schemes { "http", "https", "file", "ms-msdt", "search-ms" };
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    makeWindow();
    m_window->contactSupportLink = link;
    {
        ModalCloser closer;
        QTest::mouseClick(m_window->ui->contactSupportButton, Qt::LeftButton);
        QCOMPARE(closer.boxes().size(), 1);
        QCOMPARE(closer.boxes().at(0).title, QStringLiteral("Contact Support"));
        // The refused link is shown unchanged on the last line, so the user can see what it was.
        QVERIFY2(closer.boxes().at(0).text.endsWith(QLatin1Char('\n') + link), qPrintable(closer.boxes().at(0).text));
        // As plain text the markup row appears letter by letter and its image is not fetched.
        QCOMPARE(closer.boxes().at(0).format, Qt::PlainText);
    }
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(recorder.urls, QList<QUrl>());
}

void TestMainWindow::outsideTextsArePlain_data()
{
    QTest::addColumn<QString>("payload");
    QTest::newRow("image from a share") << "<img src=\"file://host/share/a.png\">";
    QTest::newRow("image in a document")
        << "<html><body><b>Hi</b><img src=\"http://tracker.example/p.gif\"></body></html>";
    QTest::newRow("link") << "<a href=\"file:///C:/x.exe\">update</a>";
}

void TestMainWindow::outsideTextsArePlain()
{
    QFETCH(QString, payload);
    makeWindow();
    m_window->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls);
    ModalCloser closer;
    // The payload goes in as the broadcast, which belongs in the message field; any box that opens
    // during the hand-over is checked below.
    m_window->enableInterface(QStringLiteral("FEDCBA9876543210FEDCBA9876543210"), { "1" }, payload);

    // A box with a text from outside, such as a database error, shows it as it stands.
    const int shown = closer.boxes().size();
    informPlain(m_window, QStringLiteral("Error Details"), payload);
    // The count from before is the base, because the hand-over has already shown a box of its own.
    QCOMPARE(closer.boxes().size(), shown + 1);
    QCOMPARE(closer.boxes().last().text, payload);
    // Every box the hand-over showed (here: no symbol selected) is a plain one.
    for (const ModalCloser::Box& box : closer.boxes())
        QCOMPARE(box.format, Qt::PlainText);
}

namespace {

// Pure green appears nowhere else in the painted documents, so a single such pixel proves that the
// image was loaded. The red below is the colour set by the test's style sheet.
const QColor imageColour(0, 255, 0);
const QColor styleColour(255, 0, 0);

// Whether the document, laid out and painted, shows any pixel of the test image.
bool paintsTheImage(QTextDocument& document)
{
    // The same as the canvas width, so the text is laid out within the picture that is searched.
    document.setTextWidth(500);
    QImage canvas(500, 400, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&canvas);
        document.drawContents(&painter);
    }
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixelColor(x, y) == imageColour)
                return true;
        }
    }
    return false;
}

// Gives the colour of the first text that is not blank, or an invalid colour if there is none. A
// colour from a style sheet ends up in the text's character format, so it can be read without
// painting.
QColor firstTextColour(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().text().trimmed().isEmpty())
                return it.fragment().charFormat().foreground().color();
        }
    }
    return {};
}

} // namespace

// Each row tells what the payload should look like and what an ordinary document would load for
// it, so the test can first prove that the bait works.
void TestMainWindow::broadcastShowsMarkupAndLoadsNothing_data()
{
    QTest::addColumn<QString>("payload"); // %DIR% stands for a folder holding the image and the style sheet
    QTest::addColumn<QString>("text"); // as shown, the images' placeholders left out
    QTest::addColumn<QString>("loadable"); // what a document that loads would take in: "image", "style" or ""
    QTest::addColumn<QStringList>("markup"); // what the shown document's HTML holds

    // Formatting within the payload has to survive, so the shown document's HTML must still
    // contain the weight and the colour.
    QTest::newRow("markup") << "<b>Markets</b> <font color=\"#0000ff\">close early</font>"
                            << "Markets close early"
                            << "" << QStringList { "font-weight:600", "color:#0000ff" };
    // On Windows this name is a share on another machine, which reading it would log on to; here it is a file
    // of that name in the current folder.
    QTest::newRow("image from a share") << "<p>Holiday<img src=\"\\\\host\\share\\x.png\"></p>"
                                        << "Holiday"
                                        << "image" << QStringList();
    QTest::newRow("file: image") << "<p>Holiday<img src=\"file://%DIR%/x.png\"></p>"
                                 << "Holiday"
                                 << "image" << QStringList();
    QTest::newRow("image by name") << "<p>Holiday<img src=\"x.png\"></p>"
                                   << "Holiday"
                                   << "image" << QStringList();
    // A background takes another way into the document than an img tag. The fixed size makes the
    // cell large enough for the picture to be seen.
    QTest::newRow("table background") << "<table background=\"file://%DIR%/x.png\" width=\"400\" height=\"300\">"
                                         "<tr><td>Holiday</td></tr></table>"
                                      << "Holiday"
                                      << "image" << QStringList();
    QTest::newRow("style sheet")
        << "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"file://%DIR%/red.css\"></head>"
           "<body><p>Holiday</p></body></html>"
        << "Holiday"
        << "style" << QStringList();
    QTest::newRow("imported style sheet")
        << "<html><head><style>@import url(\"file://%DIR%/red.css\");</style></head><body><p>Holiday</p></body></html>"
        << "Holiday"
        << "style" << QStringList();
    // The target stays in the document's HTML; that it cannot be followed is checked through the
    // box's interaction flags.
    QTest::newRow("link") << "<a href=\"file:///C:/x.exe\">update</a>"
                          << "update"
                          << "" << QStringList { "href=\"file:///C:/x.exe\"" };
}

void TestMainWindow::broadcastShowsMarkupAndLoadsNothing()
{
    QFETCH(QString, payload);
    QFETCH(QString, text);
    QFETCH(QString, loadable);
    QFETCH(QStringList, markup);
    QTemporaryDir dir;
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(imageColour);
    QVERIFY(image.save(dir.filePath(QStringLiteral("x.png")), "PNG"));
    QVERIFY(image.save(dir.filePath(QStringLiteral("\\\\host\\share\\x.png")), "PNG"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("red.css")), "p { color: #ff0000; }"));
    // Only this row's copy of the payload is changed, so the data table keeps its marker.
    payload.replace(QStringLiteral("%DIR%"), dir.path());
    const QString before = QDir::currentPath();
    // Payloads that give only a file name are looked up in the current folder, so that has to be
    // the folder with the files.
    QVERIFY(QDir::setCurrent(dir.path()));
    // Restores the folder even when a check returns early. Declared after the temporary folder, it
    // runs before that one is removed, so the process is not standing in a folder being deleted.
    auto back = qScopeGuard([&before] { QDir::setCurrent(before); });

    // A document that loads what it names takes these in, so the files are there to be loaded.
    QTextDocument loading;
    loading.setHtml(payload);
    // The counter-check with an ordinary document: if the payload loaded nothing even here, the
    // same result for the window below would prove nothing.
    QCOMPARE(paintsTheImage(loading), loadable == QLatin1String("image"));
    QCOMPARE(firstTextColour(loading) == styleColour, loadable == QLatin1String("style"));

    makeWindow();
    m_window->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls);
    ModalCloser closer;
    m_window->enableInterface(QStringLiteral("FEDCBA9876543210FEDCBA9876543210"), { "1" }, payload);
    QTextEdit* box = m_window->ui->messageBox;
    QTextDocument* shown = box->document();
    // An image that is not loaded still leaves its replacement character in the text, which is
    // taken out before comparing.
    QCOMPARE(shown->toPlainText().remove(QChar::ObjectReplacementCharacter).trimmed(), text);
    const QString html = shown->toHtml();
    for (const QString& piece : markup)
        QVERIFY2(html.contains(piece), qPrintable(html));
    // The same two probes as for the ordinary document, now on the one in the window: neither the
    // picture nor the style sheet may have had an effect.
    QVERIFY(!paintsTheImage(*shown));
    QVERIFY(firstTextColour(*shown) != styleColour);
    // Links are shown, never followed.
    QCOMPARE(box->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard),
        Qt::TextInteractionFlags());
}

void TestMainWindow::settingsButton()
{
    makeWindow();
    // Stored after the dialog was built: the button reloads before showing.
    SettingsStore::open()->setValue(Key::saveLayout, true);
    // Stands for the third choice, counted from 0, which the dialog shows as its mode2 button.
    SettingsStore::open()->setValue(Key::dataMode, 2);
    ModalCloser closer;
    // The click returns only after the dialog has been closed by the closer, so the checks below
    // read the widgets as they were loaded for showing.
    QTest::mouseClick(m_window->ui->amibrokerPathButton, Qt::LeftButton);
    QCOMPARE(closer.titles(), QStringList { QStringLiteral("Settings") });
    QVERIFY(m_window->settingsDialog->ui->saveLayout->isChecked());
    QVERIFY(m_window->settingsDialog->ui->mode2->isChecked());
    QVERIFY(!m_window->settingsDialog->isVisible());
}

void TestMainWindow::livePathThroughTheBroker()
{
    // Declared before the server, so it is destroyed after it; the server's handler keeps a
    // reference to it.
    RequestLog requests;
    TestHttpServer server;
    server.server().Get("/live", [&](const httplib::Request& request, httplib::Response& response) {
        requests.add(request);
        // Four cases in one answer: a full record, a refused symbol, a symbol that was not asked
        // for and a record without the last two fields. Only the first and the last may get
        // through.
        response.set_content("NFO,ACC-I,20261218,11:45:03,2100.50,10,0,0\n"
                             "Failed,XYZ-I\n"
                             "NFO,OTHER-I,20261218,11:45:03,1.00,1\n"
                             "NFO,M&M,20261218,11:45:04,800.25,5\n",
            "text/plain");
    });
    QVERIFY(server.start());
    // The folder has to exist, as the quotes database is read from it at the end.
    QDir().mkpath(Paths::databaseFolder());
    {
        const auto store = SettingsStore::open();
        store->setValue(Key::selectedSymbolsList, QStringList({ "ACC-I", "M&M" }));
        store->setValue(Key::corrExchList, QStringList({ "FUTURE", "CASH" }));
    }
    makeWindow();
    m_window->NetworkDataPathGet = server.hostPort() + QStringLiteral("/live");
    m_window->SecureKey = QStringLiteral("KEY");
    const QString uid = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
    m_window->enableInterface(uid, { "1" }, QString());

    // Waits for the last row. One update fills all rows of an answer, so once this value stands
    // the others can be compared without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 1), QStringLiteral("800.25"), 15000);
    QCOMPARE(cell(0, 1), QStringLiteral("2100.50"));
    QCOMPARE(cell(0, 2), QStringLiteral("10"));
    QCOMPARE(cell(1, 2), QStringLiteral("5"));
    QVERIFY(requests.count() > 0);
    // The recorded target is still encoded, so this shows what really went over the wire and not
    // only what the window's address says.
    QCOMPARE(requests.targets().first(), QStringLiteral("/live?uid=%1&send=ACC-I%7CM%26M&hash=KEY").arg(uid));

    QFile journal(StandInBroker::journalFile());
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(journal.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Both paths go in through one arg() call, so a percent sign in the first path cannot be
    // mistaken for the second marker.
    const QString importCall
        = QStringLiteral("Import(0,%1,%2)")
              .arg(QDir::toNativeSeparators(Paths::importFile()), QDir::toNativeSeparators(Paths::rtFormatFile()));
    QCOMPARE(lines.mid(0, 2),
        QStringList({ QStringLiteral("Activate()"),
            QStringLiteral("LoadDatabase(%1)").arg(QDir::toNativeSeparators(Paths::databaseFolder())) }));
    // Polling repeats the import, so the first one found is taken and the refresh has to follow it
    // directly.
    const int importAt = lines.indexOf(importCall);
    QVERIFY2(importAt >= 0, qPrintable(lines.join(QLatin1Char('|'))));
    // value() gives an empty text if the import is the last line, so the check fails cleanly
    // instead of reading past the end.
    QCOMPARE(lines.value(importAt + 1), QStringLiteral("RefreshAll()"));

    QFile imported(Paths::importFile());
    QVERIFY(imported.open(QIODevice::ReadOnly | QIODevice::Text));
    // The import file holds the lines of listed symbols exactly as received, while the refused and
    // the unlisted one are gone. The shorter record is not padded.
    QCOMPARE(imported.readAll(),
        QByteArray("NFO,ACC-I,20261218,11:45:03,2100.50,10,0,0\nNFO,M&M,20261218,11:45:04,800.25,5\n"));

    {
        // A connection of its own name leaves the default one alone. The block destroys the query
        // and the connection object first, as removeDatabase() must not be called while they are
        // in use.
        QSqlDatabase quotes = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst-quotes"));
        quotes.setDatabaseName(Paths::databaseFolder() + QStringLiteral("/quotes.db"));
        QVERIFY(quotes.open());
        QSqlQuery query(quotes);
        QVERIFY(query.exec(QStringLiteral("SELECT ticker, close, volume FROM quotes ORDER BY ticker")));
        QStringList rows;
        while (query.next())
            rows << QStringLiteral("%1 %2 %3")
                        .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString());
        // The price comes back as a number, so 2100.50 from the feed reads 2100.5 here, while the
        // table keeps the text as it was sent.
        QCOMPARE(rows, QStringList({ "ACC-I 2100.5 10", "M&M 800.25 5" }));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst-quotes"));
    // The downloaders go first, so no request is under way when the server stops.
    m_cycle.reset();
    server.stop();
}

// When the broker cannot be reached, the table must go on showing quotes and the message field
// must say so one time, not once per answer.
void TestMainWindow::withoutBrokerTheFeedSaysSoOnce()
{
    RequestLog requests;
    TestHttpServer server;
    server.server().Get("/live", [&](const httplib::Request& request, httplib::Response& response) {
        requests.add(request);
        response.set_content("NFO,ACC-I,20261218,11:45:03,2100.50,10,0,0\n", "text/plain");
    });
    QVERIFY(server.start());
    {
        const auto store = SettingsStore::open();
        store->setValue(Key::selectedSymbolsList, QStringList({ "ACC-I" }));
        store->setValue(Key::corrExchList, QStringList({ "FUTURE" }));
    }
    makeWindow();
    // The false makes this broker one that is not available, which the notice checked below has to
    // report.
    m_window->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls, false);
    m_window->NetworkDataPathGet = server.hostPort() + QStringLiteral("/live");
    m_window->SecureKey = QStringLiteral("KEY");
    m_window->enableInterface(QStringLiteral("FEDCBA9876543210FEDCBA9876543210"), { "1" }, QStringLiteral("Hello"));

    // Polling goes on: several answers arrive and are shown.
    QTRY_VERIFY_WITH_TIMEOUT(requests.count() >= 3, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(cell(0, 1), QStringLiteral("2100.50"), 5000);
    QVERIFY(m_window->liveDownloader->pollTimer->isActive());

    const QString text = m_window->ui->messageBox->toPlainText();
    // The notice is put on a line of its own below the broadcast, which must not be overwritten.
    QVERIFY2(text.startsWith(QStringLiteral("Hello\n")), qPrintable(text));
    // At least three answers were asked for by now, so a notice given for each would be counted
    // here more than once.
    QCOMPARE(text.count(QStringLiteral("Quotes cannot reach AmiBroker")), 1);
    QVERIFY(text.contains(QStringLiteral("Broker.Application")));
    m_cycle.reset();
    server.stop();
}

// The feed's first request does not wait for the first tick, and it asks for the watch list that the start restored.
void TestMainWindow::firstRequestLeavesAtOnce()
{
    RequestLog requests;
    TestHttpServer server;
    server.server().Get("/live", [&](const httplib::Request& request, httplib::Response& response) {
        requests.add(request);
        response.set_content("NFO,ACC-I,20261218,11:45:03,2100.50,10,0,0\n", "text/plain");
    });
    QVERIFY(server.start());
    {
        const auto store = SettingsStore::open();
        store->setValue(Key::selectedSymbolsList, QStringList({ "ACC-I" }));
        store->setValue(Key::corrExchList, QStringList({ "FUTURE" }));
    }
    makeWindow();
    m_window->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls);
    m_window->NetworkDataPathGet = server.hostPort() + QStringLiteral("/live");
    m_window->SecureKey = QStringLiteral("KEY");
    const QString uid = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
    m_window->enableInterface(uid, { "1" }, QString());
    // Before the event loop has run: no tick comes from here on, so only the request sent at once can be answered.
    m_window->liveDownloader->pollTimer->stop();

    // The value can appear only through the request sent at the start, as the timer no longer
    // runs.
    QTRY_COMPARE(cell(0, 1), QStringLiteral("2100.50"));
    // The whole list is compared: exactly one request, and with the restored ACC-I instead of the
    // built-in symbols, so the list was restored before the request was made.
    QCOMPARE(requests.targets(), QStringList { QStringLiteral("/live?uid=%1&send=ACC-I&hash=KEY").arg(uid) });
    m_cycle.reset();
    server.stop();
}

// A log folder that cannot be written is told once, under the broadcast; a log that switches off later (a disk
// that fills) is told when it happens, from the writer's thread.
void TestMainWindow::eventLogOffIsToldInMessages()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    // A plain file with the folder's name stands in the way, so the folder cannot be made and the
    // log cannot start.
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!EventLog::start(folder));
    // The log keeps this text for later, because it failed before there was a window to show it.
    const QString notice = EventLog::offNotice();
    QVERIFY(!notice.isEmpty());

    makeWindow();
    m_window->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls);
    m_window->NetworkDataPathGet = QStringLiteral("127.0.0.1:9/live");
    ModalCloser closer; // "Select Symbols": nothing is stored
    m_window->enableInterface(QStringLiteral("FEDCBA9876543210FEDCBA9876543210"), { "1" }, QStringLiteral("Hello"));
    // Each line after the broadcast begins with its time.
    const QRegularExpression timed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    QStringList lines = m_window->ui->messageBox->toPlainText().split(QLatin1Char('\n'));
    // One line for the broadcast and one for the notice; a notice shown twice would make three.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("Hello"));
    QVERIFY2(timed.match(lines.at(1)).hasMatch(), qPrintable(lines.at(1)));
    // The time and the space after it take 9 characters, as in "11:45:03 ", and the rest must be
    // the notice itself.
    QCOMPARE(lines.at(1).mid(9), notice);

    // Sent from another thread, the signal is queued for the window's thread. It has not arrived
    // when join() returns, so the next check has to wait with the event loop running.
    std::thread writer([] { emit EventLog::notifier()->switchedOff(QStringLiteral("The event log is off: later")); });
    writer.join();
    QTRY_COMPARE(m_window->ui->messageBox->toPlainText().count(QLatin1Char('\n')), 2);
    lines = m_window->ui->messageBox->toPlainText().split(QLatin1Char('\n'));
    QVERIFY2(timed.match(lines.at(2)).hasMatch(), qPrintable(lines.at(2)));
    QCOMPARE(lines.at(2).mid(9), QStringLiteral("The event log is off: later"));
    // The log is shared by the whole process, so it is stopped here and not left to a later test.
    EventLog::stop();
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the classes with Q_OBJECT are declared in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
