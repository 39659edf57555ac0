// The check of 7-Zip's listing of a downloaded archive.
#include "net/archivelisting.h"

#include <QLocale>
#include <QRegularExpression>

#include <limits>

namespace ArchiveListing {

namespace {

// A Unix mode as 7-Zip prints it ("lrwxrwxrwx").
bool isSymlinkMode(const QString& token)
{
    static const QRegularExpression mode(QStringLiteral("^l[-rwxsStT]{9}$"));
    return mode.match(token).hasMatch();
}

// 7-Zip's Windows attribute letters; 'L' is a reparse point, which is how Windows stores links.
bool isReparsePoint(const QString& token)
{
    static const QRegularExpression letters(QStringLiteral("^[RHS8DAdNTsLCOIEV_]+$"));
    return token.contains(QLatin1Char('L')) && letters.match(token).hasMatch();
}

bool isLinkAttribute(const QString& value)
{
    const QStringList tokens = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        if (isSymlinkMode(token) || isReparsePoint(token))
            return true;
    }
    return false;
}

} // namespace

QStringList listArguments(const QString& archivePath)
{
    return { QStringLiteral("l"), QStringLiteral("-slt"), archivePath };
}

bool isContainedPath(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return false;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter())
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = path.split(separators);
    for (const QString& part : parts) {
        // Windows drops trailing dots and spaces from a name, so "..." and ".. " walk up as well.
        if (part.count(QLatin1Char('.')) >= 2
            && part.count(QLatin1Char('.')) + part.count(QLatin1Char(' ')) == part.size())
            return false;
    }
    return true;
}

qint64 neededRoom(qint64 unpackedBytes)
{
    constexpr qint64 spare = qint64(64) << 20;
    return unpackedBytes + unpackedBytes / 20 + spare;
}

qint64 decoderBytes(const QString& methods)
{
    // 7-Zip writes a size as a power of two ("24") or with a unit ("96m", "3840m", "1536k", "7b").
    auto size = [](const QString& text) -> qint64 {
        static const QRegularExpression form(QStringLiteral("^(\\d{1,10})([bkmgBKMG]?)$"));
        const QRegularExpressionMatch m = form.match(text);
        if (!m.hasMatch())
            return 0;
        const qint64 number = m.captured(1).toLongLong();
        const QChar unit = m.captured(2).isEmpty() ? QChar() : m.captured(2).at(0).toLower();
        if (unit.isNull())
            return number < 62 ? qint64(1) << number : std::numeric_limits<qint64>::max();
        const int shift = unit == QLatin1Char('k') ? 10
            : unit == QLatin1Char('m')             ? 20
            : unit == QLatin1Char('g')             ? 30
                                                   : 0;
        // Ten digits shifted by 30 no longer fit: such a size is more than any machine has.
        if (number > (std::numeric_limits<qint64>::max() >> shift))
            return std::numeric_limits<qint64>::max();
        return number << shift;
    };
    qint64 most = 0;
    const QStringList coders = methods.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& coder : coders) {
        const QStringList parts = coder.split(QLatin1Char(':'));
        const QString name = parts.first().toUpper();
        for (int i = 1; i < parts.size(); ++i) {
            const QString& part = parts.at(i);
            if (part.startsWith(QLatin1String("mem"), Qt::CaseInsensitive))
                most = qMax(most, size(part.mid(3)));
            else if (i == 1 && name.startsWith(QLatin1String("LZMA")))
                most = qMax(most, size(part));
        }
    }
    return most;
}

Verdict check(const QByteArray& listing, const Limits& limits)
{
    // A NUL would end the text where a C string reader stops; nothing after it could be vouched for.
    if (listing.contains('\0'))
        return { false, QString(), QStringLiteral("listing holds a NUL byte") };

    // Line by line, without a copy of the whole listing: it may hold tens of thousands of entries.
    int at = 0;
    auto nextLine = [&listing, &at](QString& line) {
        if (at >= listing.size())
            return false;
        int end = listing.indexOf('\n', at);
        if (end < 0)
            end = listing.size();
        line = QString::fromLocal8Bit(listing.constData() + at, end - at);
        at = end + 1;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        return true;
    };
    QString line;
    bool separated = false;
    while (!separated && nextLine(line))
        separated = line.trimmed() == QLatin1String("----------");
    if (!separated)
        return { false, QString(), QStringLiteral("listing not understood") };

    // After the separator, only "Key = Value" lines in blocks that each begin with the entry's Path, and blank
    // lines between them. Anything else (a name with a line break in it, a message of 7-Zip's) means the listing
    // is not what it seems, and the whole archive is refused.
    Verdict verdict;
    auto refuse = [&verdict](const QString& reason) {
        verdict.reason = reason;
        return verdict;
    };
    bool inBlock = false;
    while (nextLine(line)) {
        if (line.isEmpty()) {
            inBlock = false;
            continue;
        }
        const int equals = line.indexOf(QLatin1String(" ="));
        const bool keyValue = equals > 0 && !line.at(0).isSpace()
            && (line.size() == equals + 2 || line.at(equals + 2) == QLatin1Char(' '));
        if (!keyValue)
            return refuse(QStringLiteral("listing not understood"));
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 3);
        if (!inBlock && key != QLatin1String("Path"))
            return refuse(QStringLiteral("listing not understood"));
        inBlock = true;
        if (key == QLatin1String("Path")) {
            verdict.entry = value;
            if (limits.entries > 0 && verdict.entries >= limits.entries)
                return refuse(QStringLiteral("it holds more than %1 entries").arg(limits.entries));
            ++verdict.entries;
            if (!isContainedPath(value))
                return refuse(QStringLiteral("leaves the destination folder"));
        } else if (key == QLatin1String("Size")) {
            bool ok = value.isEmpty();
            const qint64 bytes = ok ? 0 : value.toLongLong(&ok);
            if (!ok || bytes < 0)
                return refuse(QStringLiteral("listing not understood"));
            verdict.unpackedBytes += qMin(bytes, std::numeric_limits<qint64>::max() - verdict.unpackedBytes);
            if (limits.unpackedBytes > 0 && verdict.unpackedBytes > limits.unpackedBytes)
                return refuse(QStringLiteral("it would unpack more than %1")
                                  .arg(QLocale::c().formattedDataSize(limits.unpackedBytes)));
        } else if (key == QLatin1String("Method")) {
            if (decoderBytes(value) > decoderBytesLimit)
                return refuse(QStringLiteral("it needs more than %1 of memory to unpack")
                                  .arg(QLocale::c().formattedDataSize(decoderBytesLimit)));
        } else if (key == QLatin1String("Attributes") || key == QLatin1String("Mode")) {
            if (isLinkAttribute(value))
                return refuse(QStringLiteral("is a link"));
        } else if (key == QLatin1String("Symbolic Link")) {
            if (!value.isEmpty())
                return refuse(QStringLiteral("is a link"));
        } else if (key == QLatin1String("Hard Link")) {
            if (!value.isEmpty() && !isContainedPath(value))
                return refuse(QStringLiteral("links outside the destination folder"));
        }
    }
    if (limits.freeBytes >= 0 && neededRoom(verdict.unpackedBytes) > limits.freeBytes) {
        verdict.entry.clear();
        return refuse(QStringLiteral("its %1 do not fit in the %2 free on the disk")
                          .arg(QLocale::c().formattedDataSize(verdict.unpackedBytes),
                              QLocale::c().formattedDataSize(limits.freeBytes)));
    }
    verdict.safe = true;
    verdict.entry.clear();
    return verdict;
}

} // namespace ArchiveListing
