#pragma once

#include "feed/shortbytes.h"

#include <QLatin1String>
#include <QString>

#include <string>
#include <string_view>

// One price or quantity cell of the quote table: its number as the table reads it, and the colour rule of a
// new value (rise, fall, or, after enough unchanged values in a row, back to white).
namespace QuoteCell {

enum class Shade : unsigned char { None, Rise, Fall, White };

// After this many unchanged values in a row (counted over all rows of the column together) a cell turns white.
constexpr int unchangedLimit = 29;

// A value text as a single-precision number, as QString::toFloat() reads it; 0 for what is not a number.
float valueOf(QLatin1String text);

// A cell as the table holds it. The text is kept as the answer's single bytes, so a new value is compared and
// copied as bytes; it becomes a QString only when it is shown.
struct Cell {
    std::string text;
    float value = 0; // the text as a number, read when it was written
    Shade shade = Shade::None;

    QString shown() const { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }
};

// An unchanged value: the column's run goes on, and past the limit the cell turns white and the run starts
// again. True when the shade changed.
inline bool takeUnchanged(Cell& cell, int& unchangedCount)
{
    if (++unchangedCount <= unchangedLimit)
        return false;
    unchangedCount = 0;
    const bool changed = cell.shade != Shade::White;
    cell.shade = Shade::White;
    return changed;
}

// A text other than the cell's: taken with its number and the shade of the change. Always true.
bool takeNewText(Cell& cell, QLatin1String newText, int& unchangedCount);

// Takes a new value text into the cell: its text, its number and its shade. Equal texts are equal numbers, so
// only a changed text is read; unchangedCount is the column's run of unchanged values. True when the cell's
// text or shade changed.
Q_ALWAYS_INLINE bool take(Cell& cell, QLatin1String newText, int& unchangedCount)
{
    if (sameBytes(cell.text, std::string_view(newText.data(), static_cast<size_t>(newText.size()))))
        return takeUnchanged(cell, unchangedCount);
    return takeNewText(cell, newText, unchangedCount);
}

} // namespace QuoteCell
