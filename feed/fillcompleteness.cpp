// Whether an intraday answer reached a hole, and its complete lines.
#include "feed/fillcompleteness.h"

#include "feed/barfields.h"

#include <QTime>

#include <string_view>

namespace {

using BarFields::isDigit;
using BarFields::trimmed;

// "215.65", "-0.5", "10": digits with at most one point and an optional sign.
bool isNumber(std::string_view text)
{
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    bool digit = false;
    bool point = false;
    for (const char c : text) {
        if (c == '.' && !point)
            point = true;
        else if (isDigit(c))
            digit = true;
        else
            return false;
    }
    return digit;
}

int number(std::string_view digits)
{
    int n = 0;
    for (const char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

struct Bar {
    std::string_view symbol;
    QDate date;
    QTime minute;
};

// A line of the backfill format, read as far as the rule needs it; false for anything else.
bool readBar(std::string_view line, Bar& bar)
{
    BarFields::Fields fields;
    if (!BarFields::split(line, fields) || fields[0].empty())
        return false;
    const std::string_view date = fields[1];
    if (date.size() != 8 || !BarFields::allDigits(date))
        return false;
    // HH:MM or HH:MM:SS
    const std::string_view time = fields[2];
    if ((time.size() != 5 && time.size() != 8) || time[2] != ':' || (time.size() == 8 && time[5] != ':'))
        return false;
    for (size_t i = 0; i < time.size(); ++i) {
        if (i % 3 != 2 && !isDigit(time[i]))
            return false;
    }
    for (int i = 3; i < 7; ++i) {
        if (!isNumber(fields[i]))
            return false;
    }
    bar.symbol = fields[0];
    bar.date = QDate(number(date.substr(0, 4)), number(date.substr(4, 2)), number(date.substr(6, 2)));
    bar.minute = QTime(number(time.substr(0, 2)), number(time.substr(3, 2)));
    return bar.date.isValid() && bar.minute.isValid();
}

// Runs through the answer's complete lines up to the first that is neither blank nor a bar; each bar goes to
// onBar. Returns the bytes of the lines run through.
template <typename OnBar> qint64 completeLines(const QByteArray& answer, OnBar onBar)
{
    const std::string_view text(answer.constData(), static_cast<size_t>(answer.size()));
    size_t at = 0;
    for (;;) {
        const size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos)
            return qint64(at); // the rest has no line end
        const std::string_view line = text.substr(at, lf - at);
        if (!trimmed(line).empty()) {
            Bar bar;
            if (!readBar(line, bar))
                return qint64(at);
            onBar(bar);
        }
        at = lf + 1;
    }
}

} // namespace

QString FillCompleteness::notReachedText() { return QStringLiteral("the answers did not reach the gap"); }

qint64 FillCompleteness::importableBytes(const QByteArray& answer)
{
    return completeLines(answer, [](const Bar&) {});
}

FillCompleteness::Judgement FillCompleteness::judge(
    const QByteArray& answer, const Ask& ask, const HistoryHoles::Span& hole)
{
    const QByteArray name = ask.symbol.toUtf8();
    const std::string_view symbol(name.constData(), static_cast<size_t>(name.size()));
    const QDate firstDay = ask.askedOn.addDays(-(qMax(ask.days, 1) - 1));
    // The latest bar of the symbol and days asked.
    QDateTime latest;
    Judgement judgement;
    judgement.importBytes = completeLines(answer, [&](const Bar& bar) {
        if (bar.symbol != symbol || bar.date < firstDay || bar.date > ask.askedOn)
            return;
        const QDateTime at(bar.date, bar.minute, hole.began.isValid() ? hole.began.timeSpec() : Qt::LocalTime);
        if (!latest.isValid() || at > latest)
            latest = at;
    });

    const bool tradeKnown = hole.tradeAfter.isValid() && hole.began.isValid() && !hole.wholeMinutes;
    if (tradeKnown && hole.tradeAfter < hole.began) {
        judgement.verdict = latest.isValid() ? Verdict::Reached : Verdict::NoTrades;
        return judgement;
    }
    if (!hole.ended.isValid() || !latest.isValid())
        return judgement;
    if (latest >= HistoryHoles::lastMinute(hole))
        judgement.verdict = Verdict::Reached;
    return judgement;
}
