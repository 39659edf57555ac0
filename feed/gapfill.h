#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The symbols whose history still has a hole from a gap of the live feed, each with the moment its hole began.
// Gaps that end before their fill has fetched a symbol merge into one hole per symbol, so a symbol is asked for
// once however many gaps it waits through.
class GapFill {
public:
    struct Due {
        QString symbol;
        int days;
    };

    // A gap that began then has ended: every symbol of the list needs its history from then on. A symbol still
    // waiting keeps the earlier beginning; a list that names a symbol twice adds it once.
    void add(const QDateTime& began, const QStringList& symbols);
    // One request per waiting symbol, in the order they came, with the days that cover its hole when asked today.
    QList<Due> due(const QDate& today) const;
    // The symbol's history was fetched and imported, or given up: it waits no more.
    void settle(const QString& symbol);
    void clear();

    bool isEmpty() const { return m_order.isEmpty(); }
    int size() const { return m_order.size(); }

private:
    QStringList m_order;
    QHash<QString, QDateTime> m_began;
};
