// The quote table's number reading and colour rule.
#include "feed/quotecell.h"

#include "app/plaindecimal.h"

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

bool take(QString& text, float& value, Shade& shade, QLatin1String newText, int& unchangedCount)
{
    const Shade before = shade;
    float newValue = value;
    bool textChanged = false;
    if (text != newText) {
        newValue = valueOf(newText);
        text = newText; // in the string's own buffer when it has room and is not shared
        textChanged = true;
    }
    if (newValue > value) {
        shade = Shade::Rise;
    } else if (newValue < value) {
        shade = Shade::Fall;
    } else if (++unchangedCount > unchangedLimit) {
        shade = Shade::White;
        unchangedCount = 0;
    }
    value = newValue;
    return textChanged || shade != before;
}

} // namespace QuoteCell
