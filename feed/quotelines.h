#pragma once

#include "feed/shortbytes.h"
#include "platform/brokerautomation.h"

#include <QByteArray>
#include <QLatin1String>
#include <QStringList>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The live answer's line layout, as the two readers of an answer take it.
//
// A line ends with LF; the text after the final LF is an unfinished line and is ignored. A line containing
// "Failed" anywhere (case-sensitive) is a failure notice and is never used. Every other line is a record of
// comma-separated fields: 2nd the symbol, 5th the last traded price, 6th the last traded quantity.
//
// The two reading rules:
// - import (what goes to AmiBroker): the answer as text mode reads it, every CR dropped; a line with at least
//   two fields whose symbol is watched is copied unchanged. Symbols are compared by their UTF-8 bytes.
// - table (what the quote table shows): the answer's single bytes up to its first NUL; a CR ending a line is
//   not part of its last field; a line needs six fields; the first record of each watched name counts.
//   Symbols are compared by their single-byte (Latin-1) form.
namespace QuoteLines {

// The watch list's names as both rules look them up, made once per watch list. Looking up a line's symbol
// builds no string.
class Watched {
public:
    explicit Watched(const QStringList& symbols);
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    bool isEmpty() const { return m_byBytes.empty(); }

    // Table rule: distinct names that a single-byte answer can hold, numbered from 0.
    int nameCount() const { return m_tableNames; }
    // The table id of a watch-list position; -1 for a name that no single-byte answer can hold.
    int idOfPosition(int position) const { return m_idOfPosition.at(static_cast<size_t>(position)); }
    int tableId(std::string_view name) const;

    // Import rule: whether a symbol's UTF-8 bytes are watched.
    bool isImported(std::string_view name) const;

    struct Key {
        int tableId = -1;
        bool imported = false;
    };
    // The key of a name, or null. An answer lists its symbols in the order they were asked for, so the name
    // after the one `cursor` was last left at is compared first, and only a name out of that order is hashed.
    const Key* find(std::string_view name, size_t& cursor) const
    {
        if (cursor < m_inOrder.size() && sameBytes(m_inOrder[cursor].bytes, name))
            return &m_inOrder[cursor++].key;
        return findHashed(name, cursor);
    }

private:
    struct Name {
        std::string_view bytes; // in m_bytes
        Key key;
    };
    Key& keyFor(const QByteArray& bytes);
    const Key* findHashed(std::string_view name, size_t& cursor) const;

    // The distinct names' bytes one after another, and the names in watch-list order, side by side in memory as
    // the in-order compare walks them. Both are sized once, so nothing moves.
    std::string m_bytes;
    std::vector<Name> m_inOrder;
    std::unordered_map<std::string_view, size_t> m_byBytes; // a name's place in m_inOrder
    std::vector<int> m_idOfPosition;
    int m_tableNames = 0;
};

// Import rule: the answer's lines of watched symbols, unchanged and in answer order, each followed by LF.
QByteArray importLines(const QByteArray& answer, const Watched& watched);

struct Entry {
    bool found = false;
    QLatin1String ltp; // point into the answer: valid while it lives unchanged
    QLatin1String ltq;
    QLatin1String date; // the 3rd field, the trade's date (YYYYMMDD)
    QLatin1String time; // the 4th field, the trade's time (HH:mm:ss)
};

// Table rule: the first record of each watched name, by table id.
std::vector<Entry> tableEntries(const QByteArray& answer, const Watched& watched);
// The same into a vector kept from one answer to the next, whose buffer is reused.
void tableEntries(const QByteArray& answer, const Watched& watched, std::vector<Entry>& into);

// Both rules in one pass over the answer, each name looked up once: what importLines() and tableEntries() give.
// The import lines may share the answer's bytes; importLayout says where each of them lies in importLines and
// where its first commas are (a line that held a CR is not split there).
struct Reading {
    QByteArray importLines;
    std::vector<ImportLine> importLayout;
    std::vector<Entry> entries;
};
Reading read(const QByteArray& answer, const Watched& watched);
// The same into a reading kept from one answer to the next, whose buffers are reused.
void read(const QByteArray& answer, const Watched& watched, Reading& into);

} // namespace QuoteLines
