#pragma once

#include "feed/quotelines.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// Finds the holes of single symbols while the link holds: a watched symbol that had a line and then has none
// (left out of the answers, or only a "Failed" line) for gapSeconds by the awake clock has a hole of its own,
// from the last answer that held its line to the next. A symbol that never had a line starts none. Only answers
// that hold quotes count: while the link itself is away, its gap speaks for every symbol.
//
// The symbols are those of the quote table's reading (QuoteLines::Watched, by table id), so one answer costs one
// look at each watched name, and nothing is allocated unless a symbol's state changes.
class SymbolSilence {
public:
    struct Silent {
        QStringList symbols;
        QDateTime since; // the last answer that held their lines
    };
    struct Back {
        QStringList symbols;
        QDateTime since;
        QDateTime ended; // the answer that held their lines again
    };
    struct Changes {
        QList<Silent> silent; // grouped by their beginning
        QList<Back> back; // grouped by their beginning
        bool isEmpty() const { return silent.isEmpty() && back.isEmpty(); }
    };

    explicit SymbolSilence(int gapSeconds);

    // The watch list as the quote table reads it. The state of a symbol that stays watched is kept; a symbol no
    // longer watched is forgotten with its hole.
    void watch(const QStringList& symbols, const QuoteLines::Watched& watched);
    bool watches(const QStringList& symbols) const { return m_watchedFor == symbols; }

    // An answer that held quotes, with its table entries (by table id) and the time on both clocks.
    Changes answered(const std::vector<QuoteLines::Entry>& entries, qint64 awakeMs, const QDateTime& wall);
    // The link is back after its own gap: a symbol without a hole of its own gets gapSeconds from now before its
    // silence counts, for the link's gap covered the time before.
    void linkBack(qint64 awakeMs);

    // The watched names by table id, as answered() reads the entries.
    const std::vector<QString>& names() const { return m_names; }
    // The trade time a table entry carries (its date and time fields); invalid when they are not of the form
    // YYYYMMDD and HH:mm:ss.
    static QDateTime tradeTime(const QuoteLines::Entry& entry);

    bool isSilent(const QString& symbol) const;
    // The symbols in a hole of their own now.
    QStringList silentSymbols() const;
    int silentCount() const { return m_silentCount; }

private:
    struct State {
        qint64 lastLineAwakeMs = 0;
        qint64 lastLineWallMs = 0; // ms since the epoch
        bool seen = false;
        bool silent = false;
    };

    qint64 m_gapMs;
    QStringList m_watchedFor;
    std::vector<QString> m_names; // by table id
    std::vector<State> m_states; // by table id
    int m_silentCount = 0;
};
