// The main window's status line and Messages box: every state's text fits the label (run at 100% and at 150%
// scale), the Messages box shows its newest line unless the user scrolled up, stamps and marks its lines, and
// offers the log folder.
#include "app/cycle.h"
#include "app/paths.h"
#include "feed/feedstatus.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "mainwindow/messagelog.h"

#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/windowfixture.h"

#include "ui_amibrokerlivedata2.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

namespace {

const QDate today(2026, 12, 18);

// A wheel turn over the box, as the mouse gives it: positive turns scroll up.
void turnWheel(QTextEdit* box, int notches)
{
    const QPoint at = box->viewport()->rect().center();
    QWheelEvent wheel(QPointF(at), QPointF(box->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box->viewport(), &wheel);
}

// Whether the last line of the box is inside its viewport.
bool lastLineInView(QTextEdit* box)
{
    QTextCursor end(box->document());
    end.movePosition(QTextCursor::End);
    return box->viewport()->rect().contains(box->cursorRect(end));
}

QString lastLine(QTextEdit* box) { return box->document()->lastBlock().text(); }

} // namespace

Q_DECLARE_METATYPE(FeedStatus)

class tst_statusline : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusTextsFit_data();
    void statusTextsFit();
    void noPlaceholderIsShown();

    void messagesShowTheNewestLine_data();
    void messagesShowTheNewestLine();
    void messagesKeepTheUsersPlace();
    void messageLinesAreTimedAndWarningsStandOut();
    void logFolderFromTheContextMenu();

private:
    QTextEdit* box() const { return m_window->ui->messageBox; }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Cycle> m_cycle;
    amibrokerlivedata2* m_window = nullptr;
};

void tst_statusline::initTestCase()
{
    const QString problem = WindowTests::setUp(m_env, m_db);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    qInfo("scale %s, device pixel ratio %.2f", qgetenv("QT_SCALE_FACTOR").constData(), qApp->devicePixelRatio());
}

void tst_statusline::init()
{
    m_cycle = std::make_unique<Cycle>();
    m_window = new amibrokerlivedata2;
    Cycle::adopt(m_window);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void tst_statusline::cleanup()
{
    m_cycle.reset();
    m_window = nullptr;
}

void tst_statusline::statusTextsFit_data()
{
    QTest::addColumn<FeedStatus>("status");
    const QDateTime lateToday(today, QTime(23, 59, 58));
    const QDateTime otherDay(today.addDays(-3), QTime(23, 58));
    auto row = [](const char* name, const std::function<void(FeedStatus&)>& set) {
        FeedStatus status;
        set(status);
        QTest::newRow(name) << status;
    };
    row("checking the link", [](FeedStatus&) {});
    row("waiting for quotes", [](FeedStatus& s) { s.setProbe(true); });
    row("connected", [&](FeedStatus& s) {
        s.setProbe(true);
        s.setAnswer(true, lateToday);
    });
    row("disconnected", [&](FeedStatus& s) {
        s.setProbe(false);
        s.setAnswer(true, lateToday);
    });
    row("gap open", [&](FeedStatus& s) { s.setGap(lateToday); });
    row("gap open since another day", [&](FeedStatus& s) { s.setGap(otherDay); });
    // As many symbols as the largest watch lists hold.
    row("fill of 10000 symbols", [](FeedStatus& s) { s.setFill(9999, 10000); });
    row("10000 symbols' holes", [](FeedStatus& s) { s.setMissing(10000); });
}

void tst_statusline::statusTextsFit()
{
    QFETCH(FeedStatus, status);
    QLabel* label = m_window->ui->statusLabel;
    label->setText(FeedStatus::richText(status.shown(today)));
    const QSize needed = label->sizeHint();
    QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
        qPrintable(QStringLiteral("%1 needs %2 x %3, has %4 x %5")
                       .arg(status.shown(today).text)
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(label->width())
                       .arg(label->height())));
    // Inside the window, beside the Messages box and not over it.
    QVERIFY(m_window->rect().contains(label->geometry()));
    QVERIFY(!label->geometry().intersects(box()->geometry()));
}

void tst_statusline::noPlaceholderIsShown()
{
    // The form's text is empty: the label says nothing until the feed has started or the probe has answered.
    QCOMPARE(m_window->ui->statusLabel->text(), QString());
    // The probe's texts, as the connectivity monitor hands them to the window.
    QCOMPARE(FeedStatus::probeText(true), QStringLiteral("<span style=\"color:#005605;\"><b>Connected</b></span>"));
    m_window->showStatusMessage(FeedStatus::probeText(false));
    QCOMPARE(
        m_window->ui->statusLabel->text(), QStringLiteral("<span style=\"color:#ff0000;\"><b>Disconnected</b></span>"));
    // Reaching the probe host is not enough for "Connected": no quote has come.
    m_window->showStatusMessage(FeedStatus::probeText(true));
    QCOMPARE(m_window->ui->statusLabel->text(), FeedStatus::richText({ QStringLiteral("Waiting for quotes") }));
}

void tst_statusline::messagesShowTheNewestLine_data()
{
    QTest::addColumn<QString>("broadcast");
    QTest::newRow("an empty box") << QString();
    // The box's height is filled by the broadcast message before any line comes.
    QTest::newRow("after a broadcast that fills the box")
        << "Welcome to the Ferolux demo.<br>Quotes come every second.<br>History is filled after every outage.";
}

void tst_statusline::messagesShowTheNewestLine()
{
    QFETCH(QString, broadcast);
    box()->setText(broadcast);
    for (int i = 1; i <= 12; ++i) {
        m_window->messages->append(QStringLiteral("Line %1").arg(i));
        QVERIFY2(lastLineInView(box()), qPrintable(QString::number(i)));
    }
    QVERIFY(box()->verticalScrollBar()->maximum() > 0);
    QCOMPARE(box()->verticalScrollBar()->value(), box()->verticalScrollBar()->maximum());
    QVERIFY(lastLine(box()).endsWith(QStringLiteral(" Line 12")));
}

void tst_statusline::messagesKeepTheUsersPlace()
{
    QScrollBar* bar = box()->verticalScrollBar();
    for (int i = 1; i <= 20; ++i)
        m_window->messages->append(QStringLiteral("Line %1").arg(i));
    QCOMPARE(bar->value(), bar->maximum());

    // The user turns the wheel up to read an older line: the lines that come meanwhile leave it in view.
    turnWheel(box(), 2);
    const int place = bar->value();
    QVERIFY(place < bar->maximum());
    QVERIFY(m_window->messages->isScrolledUp());
    const QTextBlock topLine = box()->cursorForPosition(QPoint(2, 2)).block();
    for (int i = 21; i <= 25; ++i)
        m_window->messages->append(QStringLiteral("Line %1").arg(i));
    QCOMPARE(bar->value(), place);
    QCOMPARE(box()->cursorForPosition(QPoint(2, 2)).block().text(), topLine.text());
    QVERIFY(!lastLineInView(box()));

    // Back at the end, the box follows the newest line again.
    for (int turn = 0; turn < 100 && bar->value() < bar->maximum(); ++turn)
        turnWheel(box(), -1);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(!m_window->messages->isScrolledUp());
    m_window->messages->append(QStringLiteral("Line 26"));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(lastLineInView(box()));
}

void tst_statusline::messageLinesAreTimedAndWarningsStandOut()
{
    QDateTime now(today, QTime(11, 2, 24));
    m_window->messages->clock = [&now] { return now; };
    box()->setText(QStringLiteral("<p align=\"center\"><b style=\"color:#00ff00\">Welcome</b></p>"));
    m_window->messages->append(QStringLiteral("Link lost: no quotes since 11:02:14"), MessageLog::Tone::Warning);
    now = now.addSecs(166);
    // A name from outside is shown as it stands, never read as markup.
    m_window->messages->append(QStringLiteral("Link back after 2 min 48 s for <b>M&M</b>"));

    QCOMPARE(box()->toPlainText(),
        QStringLiteral("Welcome\n11:02:24 Link lost: no quotes since 11:02:14\n"
                       "11:05:10 Link back after 2 min 48 s for <b>M&M</b>"));
    // The time, then the text: only the warning's text is in the warning's colour, and neither line takes the
    // broadcast's look.
    const QColor warning(MessageLog::warningColour());
    auto formatAt = [this](int position) {
        QTextCursor cursor(box()->document());
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    };
    QTextBlock block = box()->document()->firstBlock().next();
    for (const bool isWarning : { true, false }) {
        QVERIFY(block.isValid());
        QCOMPARE(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        const QTextCharFormat time = formatAt(block.position());
        const QTextCharFormat text = formatAt(block.position() + 9); // after "HH:mm:ss "
        QVERIFY(time.foreground().color() != warning);
        QCOMPARE(text.foreground().color() == warning, isWarning);
        QVERIFY(time.fontWeight() != QFont::Bold && text.fontWeight() != QFont::Bold);
        block = block.next();
    }
}

void tst_statusline::logFolderFromTheContextMenu()
{
    QList<QUrl> opened;
    bool opens = true;
    m_window->messages->openUrl = [&](const QUrl& url) {
        opened << url;
        return opens;
    };
    QDir(Paths::logsFolder()).removeRecursively();

    // A right click on the box brings up its menu, with the box's own entries and the log folder's.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), box()->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(box()->viewport(), &click);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QStringList entries;
    QAction* open = nullptr;
    QAction* copy = nullptr;
    for (QAction* action : menu->actions()) {
        entries << action->text();
        if (action->text() == QLatin1String("Open log folder"))
            open = action;
        if (action->text() == QLatin1String("Copy log folder path"))
            copy = action;
    }
    QVERIFY2(open && copy, qPrintable(entries.join(QStringLiteral(", "))));
    QVERIFY2(entries.filter(QStringLiteral("Copy")).size() >= 2, qPrintable(entries.join(QStringLiteral(", "))));

    // The data root's log folder, made when it is not there yet.
    open->trigger();
    QCOMPARE(opened, QList<QUrl> { QUrl::fromLocalFile(Paths::logsFolder()) });
    QVERIFY(QDir(Paths::logsFolder()).exists());
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(Paths::logsFolder()));
    menu->close();

    // A desktop that cannot open it says nothing; Messages does.
    opens = false;
    m_window->messages->openLogFolder();
    QCOMPARE(opened.size(), 2);
    QVERIFY2(lastLine(box()).endsWith(QStringLiteral("The log folder could not be opened: ")
                 + QDir::toNativeSeparators(Paths::logsFolder())),
        qPrintable(lastLine(box())));
}

QTEST_MAIN(tst_statusline)
#include "tst_statusline.moc"
