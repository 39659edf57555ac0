// The quote table's number reading and colour rule.
#include "feed/quotecell.h"

#include "feed/plaindecimal.h"

namespace QuoteCell {

float valueOf(QLatin1String text)
{
    // The plain form the quote service sends is read from the bytes (through double, as QString::toFloat()
    // goes); a long one, and any other form, through QString, whose reading the table has always had.
    if (text.size() <= 30) {
        if (const std::optional<double> plain = readPlainDecimal(text.data(), text.data() + text.size()))
            return static_cast<float>(*plain);
    }
    return QString(text).toFloat();
}

bool takeNewText(Cell& cell, QLatin1String newText, int& unchangedCount)
{
    const float newValue = valueOf(newText);
    const size_t size = static_cast<size_t>(newText.size());
    if (size != 0 && cell.text.size() == size)
        copyBytes(&cell.text[0], newText.data(), size); // a price mostly keeps its length
    else
        cell.text.assign(newText.data(), size);
    if (newValue > cell.value)
        cell.shade = Shade::Rise;
    else if (newValue < cell.value)
        cell.shade = Shade::Fall;
    else
        takeUnchanged(cell, unchangedCount);
    cell.value = newValue;
    return true;
}

} // namespace QuoteCell
