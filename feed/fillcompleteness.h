#pragma once

#include "feed/historyholes.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

// Whether an intraday answer brought a symbol's hole, and how much of it may be imported.
//
// Only complete lines are imported: a last line without its line end is cut off (a broken bar such as close 21.0
// beside a low of 215.65), and the import ends at the first line that is neither blank nor of the backfill format
// (SYMBOL,YYYYMMDD,HH:MM[:SS],OPEN,HIGH,LOW,CLOSE...), such as an HTML page after the bars.
//
// An answer reaches the hole when its imported bars of the symbol asked, dated within the days asked, reach the
// hole's last minute (HistoryHoles::lastMinute): the minute of the trade that the symbol's first live line after
// the hole carried, when that trade lies inside the hole (nothing traded later before the hole's end), else the
// minute the hole ended in. When that trade lies before the hole began, the symbol did not trade in the hole: any
// answer, even an empty one, counts. Anything else is incomplete. The fill asks only once that minute is over
// (HistoryHoles::askableAt), so that a whole answer has its bar.
class FillCompleteness {
public:
    enum class Verdict { Reached, NotReached, NoTrades };

    struct Ask {
        QString symbol;
        int days = 1; // the "d" of the request; today and the days before it
        QDate askedOn;
    };

    struct Judgement {
        Verdict verdict = Verdict::NotReached;
        qint64 importBytes = 0; // the answer's first bytes: its complete lines that may be imported
        bool complete() const { return verdict != Verdict::NotReached; }
    };

    // "the answers did not reach the gap"
    static QString notReachedText();

    // The answer's first bytes that hold complete lines, blank or of the backfill format, up to the first that is
    // neither.
    static qint64 importableBytes(const QByteArray& answer);

    // The answer judged against the symbol's hole. A hole without an end can be settled only by the evidence of
    // no trades in it.
    static Judgement judge(const QByteArray& answer, const Ask& ask, const HistoryHoles::Span& hole);
};
