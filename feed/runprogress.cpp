// The texts of the backfill bar.
#include "feed/runprogress.h"

namespace RunProgress {

namespace {

// Builds the part of the text that transferText() keeps even when the speed is left out.
QString head(const Place& place)
{
    switch (place.kind) {
    case Kind::EndOfDay:
        return QStringLiteral("EOD %1: %2").arg(place.name, sizeText(place.received, place.size));
    case Kind::Backfill:
    case Kind::GapFill:
        break;
    }
    const QString run = place.kind == Kind::GapFill ? QStringLiteral("Gap fill") : QStringLiteral("Backfill");
    if (place.number <= 0 || place.total <= 0)
        return QStringLiteral("%1: %2").arg(run, place.name);
    // The name goes in last, so a "%1" inside it is not taken for a placeholder by a later arg().
    return QStringLiteral("%1 %2 of %3: %4").arg(run).arg(place.number).arg(place.total).arg(place.name);
}

} // namespace

QString transferText(const Place& place, const QString& speed, const std::function<bool(const QString&)>& fits)
{
    const QString text = head(place);
    if (speed.isEmpty())
        return text;
    const QString withSpeed = QStringLiteral("%1 at %2").arg(text, speed);
    // An empty fits accepts the longer text; the shorter one is returned without being measured.
    return !fits || fits(withSpeed) ? withSpeed : text;
}

QString waitText(const QString& name, qint64 remainingMs, bool again)
{
    // Adding 999 before the division rounds up: 7001 ms gives 8, 8000 ms also 8; zero or negative
    // time left gives 1.
    const qint64 seconds = qMax<qint64>(1, (remainingMs + 999) / 1000);
    return QStringLiteral("Waiting %1 s to ask %2%3")
        .arg(seconds)
        .arg(name, again ? QStringLiteral(" again") : QString());
}

QString sizeText(qint64 received, qint64 size)
{
    // One unit serves both amounts; an unknown size, being below 0, loses to received here.
    const qint64 larger = qMax(received, size);
    QString unit = QStringLiteral("bytes");
    double divisor = 1;
    // The unit is picked before rounding, so 1048575 bytes show as "1024.0 kB".
    if (larger >= 1024 * 1024) {
        unit = QStringLiteral("MB");
        divisor = 1024.0 * 1024.0;
    } else if (larger >= 1024) {
        unit = QStringLiteral("kB");
        divisor = 1024.0;
    }
    const auto amount = [divisor](qint64 bytes) {
        return divisor == 1 ? QString::number(bytes) : QString::number(double(bytes) / divisor, 'f', 1);
    };
    if (size < 0)
        return QStringLiteral("%1 %2").arg(amount(received), unit);
    return QStringLiteral("%1 of %2 %3").arg(amount(received), amount(size), unit);
}

QString archiveName(const QString& url)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole text.
    QString name = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

} // namespace RunProgress
