// 7-Zip's technical listing of a downloaded archive.
#include "net/archivelisting.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace {

// The memory a coder list asks for, read apart from the program's reader and in floating point, so that no
// size however long can wrap: a dictionary or model size as a power of two or with a unit.
long double coderBytes(const QString& methods)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,10})([bkmgBKMG]?)$"));
    long double most = 0;
    for (const QString& coder : methods.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = coder.split(QLatin1Char(':'));
        for (int i = 1; i < parts.size(); ++i) {
            const bool model = parts.at(i).startsWith(QLatin1String("mem"), Qt::CaseInsensitive);
            if (!model && !(i == 1 && parts.first().startsWith(QLatin1String("LZMA"), Qt::CaseInsensitive)))
                continue;
            const QRegularExpressionMatch m = form.match(model ? parts.at(i).mid(3) : parts.at(i));
            if (!m.hasMatch())
                continue;
            const long double number = m.captured(1).toDouble();
            const QString unit = m.captured(2).toLower();
            const int shift = unit == QLatin1String("k") ? 10
                : unit == QLatin1String("m")             ? 20
                : unit == QLatin1String("g")             ? 30
                                                         : 0;
            most = std::max(most, unit.isEmpty() ? std::pow(2.0L, number) : std::ldexp(number, shift));
        }
    }
    return most;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray listing(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const ArchiveListing::Verdict verdict = ArchiveListing::check(listing);
    if (verdict.safe && listing.contains('\0'))
        std::abort();
    if (verdict.safe && (!verdict.reason.isEmpty() || !verdict.entry.isEmpty()))
        std::abort();
    // No entry of a listing found safe asks for more decoder memory than the limit ("LZMA:8589934592g").
    if (verdict.safe) {
        const QStringList lines = QString::fromLocal8Bit(listing).split(QLatin1Char('\n'));
        bool entries = false;
        for (QString line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (line.trimmed() == QLatin1String("----------"))
                entries = true;
            else if (entries && line.startsWith(QLatin1String("Method = "))
                && coderBytes(line.mid(9)) > ArchiveListing::decoderBytesLimit)
                std::abort();
        }
    }
    return 0;
}
