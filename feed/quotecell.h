#pragma once

#include <QLatin1String>
#include <QString>

// One price or quantity cell of the quote table: its number as the table reads it, and the colour rule of a
// new value (rise, fall, or, after enough unchanged values in a row, back to white).
namespace QuoteCell {

enum class Shade : unsigned char { None, Rise, Fall, White };

// After this many unchanged values in a row (counted over all rows of the column together) a cell turns white.
constexpr int unchangedLimit = 29;

// A value text as a single-precision number, as QString::toFloat() reads it; 0 for what is not a number.
float valueOf(QLatin1String text);

// Takes a new value text into the cell: its text, its number and its shade. Equal texts are equal numbers, so
// only a changed text is read; unchangedCount is the column's run of unchanged values. True when the cell's
// text or shade changed.
bool take(QString& text, float& value, Shade& shade, QLatin1String newText, int& unchangedCount);

} // namespace QuoteCell
