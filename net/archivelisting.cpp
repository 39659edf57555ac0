// The check of 7-Zip's listing of a downloaded archive.
#include "net/archivelisting.h"

#include <QRegularExpression>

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

Verdict check(const QByteArray& listing)
{
    // A NUL would end the text where a C string reader stops; nothing after it could be vouched for.
    if (listing.contains('\0'))
        return { false, QString(), QStringLiteral("listing holds a NUL byte") };
    const QStringList lines = QString::fromLocal8Bit(listing).split(QLatin1Char('\n'));
    int i = 0;
    while (i < lines.size() && lines.at(i).trimmed() != QLatin1String("----------"))
        ++i;
    if (i == lines.size())
        return { false, QString(), QStringLiteral("listing not understood") };

    // After the separator, only "Key = Value" lines in blocks that each begin with the entry's Path, and blank
    // lines between them. Anything else (a name with a line break in it, a message of 7-Zip's) means the listing
    // is not what it seems, and the whole archive is refused.
    QString entry;
    bool inBlock = false;
    for (++i; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty()) {
            inBlock = false;
            continue;
        }
        const int equals = line.indexOf(QLatin1String(" ="));
        const bool keyValue = equals > 0 && !line.at(0).isSpace()
            && (line.size() == equals + 2 || line.at(equals + 2) == QLatin1Char(' '));
        if (!keyValue)
            return { false, entry, QStringLiteral("listing not understood") };
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 3);
        if (!inBlock && key != QLatin1String("Path"))
            return { false, entry, QStringLiteral("listing not understood") };
        inBlock = true;
        if (key == QLatin1String("Path")) {
            entry = value;
            if (!isContainedPath(value))
                return { false, entry, QStringLiteral("leaves the destination folder") };
        } else if (key == QLatin1String("Attributes") || key == QLatin1String("Mode")) {
            if (isLinkAttribute(value))
                return { false, entry, QStringLiteral("is a link") };
        } else if (key == QLatin1String("Symbolic Link")) {
            if (!value.isEmpty())
                return { false, entry, QStringLiteral("is a link") };
        } else if (key == QLatin1String("Hard Link")) {
            if (!value.isEmpty() && !isContainedPath(value))
                return { false, entry, QStringLiteral("links outside the destination folder") };
        }
    }
    return { true, QString(), QString() };
}

} // namespace ArchiveListing
