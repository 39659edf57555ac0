#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// What the status line tells the trader about the link: the live feed's state while it is not well (a gap, quotes
// that stopped, symbols without quotes, a gap fill on its way), otherwise the connectivity probe's "Connected" or
// "Disconnected". The window hands in what it knows and shows the text in its tone; nothing here knows a widget.
class FeedStatus {
public:
    enum class Tone { Good, Down, Warning, Busy, Waiting };
    struct Shown {
        QString text;
        Tone tone = Tone::Waiting;
        bool operator==(const Shown& other) const { return text == other.text && tone == other.tone; }
    };

    // The probe's last result.
    void setProbe(bool reaches) { m_probe = reaches ? Probe::Reaches : Probe::Unreached; }
    // The probe's texts, as the connectivity monitor hands them to the window: "Connected" or "Disconnected" in
    // their tones.
    static QString probeText(bool reaches);
    static bool isReachingText(const QString& message) { return message == probeText(true); }
    // A live answer came: whether it held quotes, and when the last one that did came (invalid before the first).
    void setAnswer(bool holdsQuotes, const QDateTime& lastGoodAnswer);
    // The link's gap, open since then; invalid when none is open.
    void setGap(const QDateTime& since) { m_gapSince = since; }
    // The gap fill asks for the position-th of total symbols; total 0 when no fill runs.
    void setFill(int position, int total);
    // The watched symbols in a hole of their own while the link holds.
    void setMissing(int symbols) { m_missing = symbols; }

    // The state that counts most; moments of another day than today carry their date.
    Shown shown(const QDate& today) const;
    // As the status line shows it: bold, in the tone's colour. "Connected" and "Disconnected" are the probe's
    // texts as they always were.
    static QString richText(const Shown& shown);
    static QString colour(Tone tone);

private:
    enum class Probe { Unknown, Reaches, Unreached };
    QString sinceText(const QDateTime& since, const QDate& today) const;

    Probe m_probe = Probe::Unknown;
    bool m_answered = false;
    bool m_lastHeldQuotes = false;
    QDateTime m_lastGoodAnswer;
    QDateTime m_gapSince;
    int m_fillPosition = 0;
    int m_fillTotal = 0;
    int m_missing = 0;
};
