// The status line's text: the live feed's state before the probe's.
#include "feed/feedstatus.h"

#include <QLocale>

// The three values are read together in shown(): an answer without quotes raises a warning only
// when an earlier one brought some.
void FeedStatus::setAnswer(bool holdsQuotes, const QDateTime& lastGoodAnswer)
{
    m_answered = true;
    m_lastHeldQuotes = holdsQuotes;
    m_lastGoodAnswer = lastGoodAnswer;
}

void FeedStatus::setFill(int position, int total)
{
    // The total is settled first because it is the upper bound of the position: setFill(7, 5) is
    // kept as 5 of 5, and a negative total becomes 0, which means no fill.
    m_fillTotal = qMax(0, total);
    m_fillPosition = qBound(0, position, m_fillTotal);
}

QString FeedStatus::sinceText(const QDateTime& since, const QDate& today) const
{
    if (since.date() == today)
        return since.toString(QStringLiteral("HH:mm:ss"));
    // The C locale keeps the month's name English on every machine, as in "3 Mar 15:29".
    return QLocale::c().toString(since, QStringLiteral("d MMM HH:mm"));
}

FeedStatus::Shown FeedStatus::shown(const QDate& today) const
{
    // What the feed itself says comes first: a probe that reaches its host says nothing of the quotes.
    if (m_gapSince.isValid())
        return { QStringLiteral("No quotes since %1").arg(sinceText(m_gapSince, today)), Tone::Warning };
    // Before the first good answer there is no moment to name, so such an answer falls through to
    // the states below.
    if (m_answered && !m_lastHeldQuotes && m_lastGoodAnswer.isValid())
        return { QStringLiteral("No quotes since %1").arg(sinceText(m_lastGoodAnswer, today)), Tone::Warning };
    if (m_missing > 0) {
        return { m_missing == 1 ? QStringLiteral("Quotes missing for 1 symbol")
                                : QStringLiteral("Quotes missing for %1 symbols").arg(m_missing),
            Tone::Warning };
    }
    if (m_fillTotal > 0)
        return { QStringLiteral("Filling gap: %1 of %2").arg(m_fillPosition).arg(m_fillTotal), Tone::Busy };
    if (m_probe == Probe::Unreached)
        return { QStringLiteral("Disconnected"), Tone::Down };
    if (m_probe == Probe::Unknown)
        return { QStringLiteral("Checking the link"), Tone::Waiting };
    if (!m_lastGoodAnswer.isValid())
        return { QStringLiteral("Waiting for quotes"), Tone::Waiting };
    return { QStringLiteral("Connected"), Tone::Good };
}

QString FeedStatus::colour(Tone tone)
{
    switch (tone) {
    case Tone::Good:
        return QStringLiteral("#005605");
    case Tone::Down:
        return QStringLiteral("#ff0000");
    case Tone::Warning:
        return QStringLiteral("#b34700");
    case Tone::Busy:
        return QStringLiteral("#004f74");
    // Waiting leaves the switch for the grey below.
    case Tone::Waiting:
        break;
    }
    return QStringLiteral("#505050");
}

// isReachingText() compares a message with this exact text, so wording, colour and markup are all
// part of the match.
QString FeedStatus::probeText(bool reaches)
{
    return reaches ? richText({ QStringLiteral("Connected"), Tone::Good })
                   : richText({ QStringLiteral("Disconnected"), Tone::Down });
}

QString FeedStatus::richText(const Shown& shown)
{
    // Both places are filled by one arg() call, so a "%1" within the text would stay as it is. The
    // text is escaped to be shown as plain characters.
    return QStringLiteral("<span style=\"color:%1;\"><b>%2</b></span>")
        .arg(colour(shown.tone), shown.text.toHtmlEscaped());
}
