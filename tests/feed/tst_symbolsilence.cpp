// A single symbol's hole while the link holds: when it opens and closes, which symbols start none, the link's
// own gap over it, and the trade time a line carries; read through the link watch on clocks the script sets.
#include "feed/linkwatch.h"
#include "feed/quotelines.h"
#include "feed/symbolsilence.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Second 0 of the scripts; the wall clock is this plus the script's seconds, and at() turns a time
// back into such a number.
const QDateTime start(QDate(2026, 12, 18), QTime(11, 0, 0));

// "@S" the clocks stand at S seconds from the start; "a ACC !SBIN" an answer with a line for ACC and a failure
// notice for SBIN (every other watched symbol is left out of it).
QByteArray answerOf(const QStringList& words)
{
    QByteArray answer;
    for (const QString& word : words) {
        if (word.startsWith(QLatin1Char('!')))
            answer += "Failed," + word.mid(1).toLatin1() + "\n";
        else
            answer += "NSE," + word.toLatin1() + ",20261218,11:45:03,2451.75,75,2451.70,2451.80\n";
    }
    return answer;
}

// Gives 0 for an invalid time as well, since secsTo does, so a missing time would read as second
// 0.
QString at(const QDateTime& t) { return QString::number(start.secsTo(t)); }

} // namespace

// Plays scripts of clock steps and answers against a LinkWatch and writes down, in order, what it
// reports about silent symbols and about the link. Answers are built as text and read back through
// QuoteLines::tableEntries, so the silence logic gets entries made by the real parser. The tests
// share no state: clocks, watch and log are local to one run of holes(). The trade time is tested
// apart, on single lines.
class tst_symbolsilence : public QObject {
    Q_OBJECT
private slots:
    void holes_data();
    void holes();
    void tradeTime_data();
    void tradeTime();
};

void tst_symbolsilence::holes_data()
{
    QTest::addColumn<QStringList>("script");
    // What the answers and the link told, in order: "silent SBIN,INFY since S", "back SBIN since S at E",
    // "gap B-E" (the link's own gap).
    QTest::addColumn<QStringList>("told");

    // One answer a second with both ends included: answers(0, 5, all) is six answers, the last at
    // second 5.
    auto answers = [](int from, int to, const QString& words) {
        QStringList steps;
        for (int s = from; s <= to; ++s)
            steps << QStringLiteral("@%1").arg(s) << QStringLiteral("a ") + words;
        return steps;
    };
    const QString all = QStringLiteral("ACC SBIN INFY");

    QTest::newRow("every symbol every second") << answers(0, 40, all) << QStringList();
    // SBIN's last line is at 5 and the last answer without it at 19, so 14 s have passed and
    // nothing is told.
    QTest::newRow("left out for 14 s: no hole")
        << answers(0, 5, all) + answers(6, 19, QStringLiteral("ACC INFY")) + answers(20, 25, all) << QStringList();
    // One second more, 20 - 5 = 15, is enough. The hole is dated from the last line at 5, not from
    // second 20 when it is noticed.
    QTest::newRow("left out for 15 s: a hole")
        << answers(0, 5, all) + answers(6, 20, QStringLiteral("ACC INFY")) << QStringList { "silent SBIN since 5" };
    QTest::newRow("told once, closed by its next line")
        << answers(0, 5, all) + answers(6, 40, QStringLiteral("ACC INFY")) + answers(41, 45, all)
        << QStringList { "silent SBIN since 5", "back SBIN since 5 at 41" };
    QTest::newRow("two symbols at once are told together") << answers(0, 5, all) + answers(6, 30, QStringLiteral("ACC"))
            + answers(31, 32, all) << QStringList { "silent SBIN,INFY since 5", "back SBIN,INFY since 5 at 31" };
    // SBIN is last seen at 5 and told at 20, INFY last seen at 10 and told at 25; different
    // beginnings give separate entries.
    QTest::newRow("each change of its own")
        << answers(0, 5, all) + answers(6, 10, QStringLiteral("ACC INFY")) + answers(11, 30, QStringLiteral("ACC"))
            + answers(31, 31, QStringLiteral("ACC INFY")) + answers(32, 32, all)
        << QStringList { "silent SBIN since 5", "silent INFY since 10", "back INFY since 10 at 31",
               "back SBIN since 5 at 32" };
    // SBIN is named in the answers from 6 to 25, but a failure notice doesn't restart its silence.
    QTest::newRow("only failure notices count as none")
        << answers(0, 5, all) + answers(6, 25, QStringLiteral("ACC !SBIN INFY")) + answers(26, 26, all)
        << QStringList { "silent SBIN since 5", "back SBIN since 5 at 26" };
    // With no first line there is no time a hole could begin at, so even 60 s of notices tell
    // nothing.
    QTest::newRow("a symbol that never had a line starts none")
        << answers(0, 60, QStringLiteral("ACC INFY !SBIN")) << QStringList();
    // The lone "@30" moves the clocks with no answer between 5 and 30; the answer at 30 ends the
    // link's gap and has all symbols in it.
    QTest::newRow("the link's gap is no symbol's hole")
        << answers(0, 5, all) + QStringList { "@30" } + answers(30, 35, all) << QStringList { "gap 5-30" };
    // SBIN's last line is 39 s old at second 44, but counted from the link's return at 30 it is 14
    // s.
    QTest::newRow("after the link's gap a symbol's silence counts from the link's return: not 14 s after it")
        << answers(0, 5, all) + QStringList { "@30" } + answers(30, 44, QStringLiteral("ACC INFY"))
        << QStringList { "gap 5-30" };
    // 45 - 30 = 15 opens the hole. The return at 30 only delays the telling; the beginning is
    // still SBIN's last line at 5.
    QTest::newRow("after the link's gap a symbol's silence counts from the link's return: 15 s after it")
        << answers(0, 5, all) + QStringList { "@30" } + answers(30, 45, QStringLiteral("ACC INFY"))
        << QStringList { "gap 5-30", "silent SBIN since 5" };
    // The link's gap covers SBIN's hole; SBIN's own beginning is the earlier one.
    QTest::newRow("a hole open when the link goes ends with the link's return") << answers(0, 5, all)
            + answers(6, 25, QStringLiteral("ACC INFY")) + QStringList { "@60" }
            + answers(60, 61, all) << QStringList { "silent SBIN since 5", "gap 25-60", "back SBIN since 5 at 60" };
}

void tst_symbolsilence::holes()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, told);
    qint64 seconds = 0;
    // The limit the rows test from both sides with 14 s and 15 s.
    LinkWatch watch(15);
    // All three clocks read the same variable by reference, so one "@" step moves them together;
    // seconds is declared before watch and outlives it.
    watch.awakeClock = [&seconds] { return seconds * 1000; };
    watch.bootClock = [&seconds] { return seconds * 1000; };
    watch.wallClock = [&seconds] { return start.addSecs(seconds); };
    const QStringList symbols { "ACC", "SBIN", "INFY" };
    const QuoteLines::Watched watched(symbols);
    // Done before the first answer, with the same Watched that tableEntries uses below, so the
    // entries and the silence refer to the same symbols.
    watch.silence().watch(symbols, watched);

    QStringList got;
    connect(&watch, &LinkWatch::gapEnded, this, [&got](const QDateTime& began, const QDateTime& ended) {
        got << QStringLiteral("gap %1-%2").arg(at(began), at(ended));
    });
    for (const QString& step : script) {
        if (step.startsWith(QLatin1Char('@'))) {
            // Only moves the time; nothing is reported until an answer follows.
            seconds = step.mid(1).toInt();
            continue;
        }
        const std::vector<QuoteLines::Entry> entries
            = QuoteLines::tableEntries(answerOf(step.mid(2).split(QLatin1Char(' '))), watched);
        // gapEnded comes during this call, and its lambda runs at once on the same thread, so a
        // "gap" line stands before the "silent" and "back" lines of the same answer.
        const SymbolSilence::Changes changes = watch.answered(entries);
        for (const SymbolSilence::Silent& s : changes.silent)
            got << QStringLiteral("silent %1 since %2").arg(s.symbols.join(QLatin1Char(',')), at(s.since));
        for (const SymbolSilence::Back& b : changes.back)
            got << QStringLiteral("back %1 since %2 at %3")
                       .arg(b.symbols.join(QLatin1Char(',')), at(b.since), at(b.ended));
    }
    QCOMPARE(got, told);
    // What is still silent at the end is what the changes left silent.
    QStringList silent;
    for (const QString& line : got) {
        // The second word holds the names. For "gap 5-30" it is "5-30", which neither branch below
        // uses.
        const QStringList names = line.section(QLatin1Char(' '), 1, 1).split(QLatin1Char(','));
        for (const QString& name : names) {
            if (line.startsWith(QLatin1String("silent ")))
                silent << name;
            else if (line.startsWith(QLatin1String("back ")))
                silent.removeAll(name);
        }
    }
    QCOMPARE(watch.silence().silentCount(), silent.size());
    for (const QString& name : silent)
        QVERIFY2(watch.silence().isSilent(name), qPrintable(name));
}

void tst_symbolsilence::tradeTime_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QDateTime>("trade");

    QTest::newRow("date and time") << QByteArray("NSE,ACC,20261218,11:45:03,2451.75,75\n")
                                   << QDateTime(QDate(2026, 12, 18), QTime(11, 45, 3));
    // Month 13: the digits are well formed but there is no such date, so the result is an invalid
    // QDateTime.
    QTest::newRow("a day that is none") << QByteArray("NSE,ACC,20261318,11:45:03,2451.75,75\n") << QDateTime();
    QTest::newRow("a time without seconds") << QByteArray("NSE,ACC,20261218,11:45,2451.75,75\n") << QDateTime();
    QTest::newRow("letters for digits") << QByteArray("NSE,ACC,2026121x,11:45:03,2451.75,75\n") << QDateTime();
}

void tst_symbolsilence::tradeTime()
{
    QFETCH(QByteArray, line);
    QFETCH(QDateTime, trade);
    const QuoteLines::Watched watched(QStringList { "ACC" });
    const std::vector<QuoteLines::Entry> entries = QuoteLines::tableEntries(line, watched);
    QCOMPARE(entries.size(), size_t(1));
    // The quote is found in the rows with an unreadable time too; a bad date or time costs the
    // trade time, not the line.
    QVERIFY(entries.front().found);
    QCOMPARE(SymbolSilence::tradeTime(entries.front()), trade);
}

QTEST_GUILESS_MAIN(tst_symbolsilence)
#include "tst_symbolsilence.moc"
