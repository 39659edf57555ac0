#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QStringList>

#include <string_view>
#include <unordered_map>
#include <vector>

// The live answer as the quote table reads it.
//
// The answer is taken as single bytes up to its first NUL and split at LF; the piece after the final LF is
// ignored. A line containing "Failed" is a failure notice and is skipped. Every other line is a record of
// comma-separated fields: 2nd the symbol, 5th the last traded price, 6th the last traded quantity. A line with
// fewer than six fields carries no price and quantity and is skipped. A carriage return ending a line is not
// part of its last field. When a symbol has several records, the first one counts.
namespace QuoteText {

// The watch list's names, looked up by their single-byte form without building a string per answer line.
class Watched {
public:
    explicit Watched(const QStringList& symbols);
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    int nameCount() const { return static_cast<int>(m_idByName.size()); }
    // Distinct-name id of a watch-list position; -1 for a name that no single-byte answer can hold.
    int idOfPosition(int position) const { return m_idOfPosition.at(static_cast<size_t>(position)); }
    int find(std::string_view name) const;

private:
    QByteArray m_bytes; // every name's single bytes, back to back; the map's keys point into it
    std::unordered_map<std::string_view, int> m_idByName;
    std::vector<int> m_idOfPosition;
};

struct Entry {
    bool found = false;
    QLatin1String ltp; // point into the answer: valid while it lives unchanged
    QLatin1String ltq;
};

// The first record of each watched name in the answer, by distinct-name id.
std::vector<Entry> match(const QByteArray& answer, const Watched& watched);

} // namespace QuoteText
