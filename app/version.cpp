// Version numbers and their order.
#include "app/version.h"

#include <optional>

namespace Version {

namespace {

// Enough for any real version; more would only be a way to make the comparison slow.
constexpr int maxDigits = 9;

// A version's two sides as digit strings, without the zeros that do not change its value: those leading the
// whole part and those trailing the fraction. Equal values then have equal sides.
struct Decimal {
    QString whole;
    QString fraction;
};

bool isDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

std::optional<Decimal> decimal(const QString& version)
{
    const QString text = version.trimmed();
    const int dot = text.indexOf(QLatin1Char('.'));
    Decimal value { dot < 0 ? text : text.left(dot), dot < 0 ? QString() : text.mid(dot + 1) };
    if (value.whole.isEmpty() || value.whole.size() > maxDigits || value.fraction.size() > maxDigits
        || (dot >= 0 && value.fraction.isEmpty()) || !isDigits(value.whole) || !isDigits(value.fraction))
        return std::nullopt;
    int lead = 0;
    while (lead < value.whole.size() - 1 && value.whole.at(lead) == QLatin1Char('0'))
        ++lead;
    value.whole.remove(0, lead);
    while (value.fraction.endsWith(QLatin1Char('0')))
        value.fraction.chop(1);
    return value;
}

// Below 0, 0 or above 0 as a is older than, the same as or newer than b.
int compare(const Decimal& a, const Decimal& b)
{
    if (a.whole.size() != b.whole.size())
        return a.whole.size() < b.whole.size() ? -1 : 1;
    if (const int whole = a.whole.compare(b.whole))
        return whole;
    // Without trailing zeros, digit by digit is the order of the fractions ("1" after "02", "12" after "1").
    return a.fraction.compare(b.fraction);
}

} // namespace

bool isVersion(const QString& version) { return decimal(version).has_value(); }

bool sortsBefore(const QString& programVersion, const QString& latestVersion)
{
    const std::optional<Decimal> program = decimal(programVersion);
    const std::optional<Decimal> latest = decimal(latestVersion);
    return program && latest && compare(*program, *latest) < 0;
}

bool isSame(const QString& a, const QString& b)
{
    const std::optional<Decimal> first = decimal(a);
    const std::optional<Decimal> second = decimal(b);
    return first && second && compare(*first, *second) == 0;
}

} // namespace Version
