// Version numbers and their order.
#include "app/version.h"

namespace Version {

namespace {
// Enough for any real version; more would only be a way to make the comparison slow.
constexpr int maxParts = 8;
constexpr int maxDigits = 9; // fits an int
} // namespace

QList<int> parts(const QString& version)
{
    const QString text = version.trimmed();
    if (text.isEmpty())
        return {};
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() > maxParts)
        return {};
    QList<int> numbers;
    for (const QString& piece : pieces) {
        if (piece.isEmpty() || piece.size() > maxDigits)
            return {};
        int number = 0;
        for (const QChar c : piece) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
            number = number * 10 + (c.unicode() - '0');
        }
        numbers.append(number);
    }
    return numbers;
}

bool sortsBefore(const QString& programVersion, const QString& latestVersion)
{
    const QList<int> program = parts(programVersion);
    const QList<int> latest = parts(latestVersion);
    if (program.isEmpty() || latest.isEmpty())
        return false;
    for (int i = 0; i < qMax(program.size(), latest.size()); ++i) {
        const int a = program.value(i, 0);
        const int b = latest.value(i, 0);
        if (a != b)
            return a < b;
    }
    return false;
}

bool isSame(const QString& a, const QString& b)
{
    return !parts(a).isEmpty() && !parts(b).isEmpty() && !sortsBefore(a, b) && !sortsBefore(b, a);
}

} // namespace Version
