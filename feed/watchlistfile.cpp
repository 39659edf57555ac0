// The watch-list file's text, its save and load, and the clean-up of a restored list.
#include "feed/watchlistfile.h"

#include "feed/segments.h"
#include "net/liveurl.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace WatchListFile {

QByteArray format(const QStringList& symbols, const QStringList& exchanges)
{
    // Symbols A and B with exchanges X and Y give "A,B#X,Y".
    const QString text = symbols.join(QLatin1Char(',')) + QLatin1Char('#') + exchanges.join(QLatin1Char(','));
    return text.toUtf8();
}

Lists parse(const QByteArray& bytes)
{
    // indexOf() gives -1 when there is no NUL, and then the whole text is used.
    const int nul = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    const QStringList parts = text.split(QLatin1Char('#'), Qt::KeepEmptyParts);
    Lists lists;
    // Parts between the first and the last are ignored: "A#B#X" gives symbol A and exchange X. An
    // empty part still splits into one empty entry, so "#" reads as one empty symbol paired with
    // one empty exchange.
    lists.symbols = parts.first().split(QLatin1Char(','), Qt::KeepEmptyParts);
    lists.exchanges = parts.last().split(QLatin1Char(','), Qt::KeepEmptyParts);
    return lists;
}

FileResult save(const QString& fileName, const QStringList& symbols, const QStringList& exchanges)
{
    const QByteArray text = format(symbols, exchanges);
    QSaveFile file(fileName);
    // Where the folder allows no new file but the list file itself may be written, write it in place.
    file.setDirectWriteFallback(true);
    FileResult result;
    // The chain stops at the first failure, so commit() is reached only after the whole text was
    // taken and flushed. write() counts bytes, which is why it is compared with the UTF-8 size.
    result.ok = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush() && file.commit();
    if (!result.ok) {
        result.error = QStringLiteral("The watch list could not be saved to\n%1\n%2")
                           .arg(QDir::toNativeSeparators(fileName), file.errorString());
    }
    return result;
}

FileResult load(const QString& fileName)
{
    FileResult result;
    QFile file(fileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // readAll() reports no failure itself and may return only part of the file, so the file's
    // error state decides. An empty file is no read error.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("The watch-list file could not be read:\n%1\n%2")
                           .arg(QDir::toNativeSeparators(fileName), file.errorString());
        return result;
    }
    result.lists = parse(bytes);
    // Pairing is checked before any entry is dropped, because dropping removes the same position
    // from both lists.
    if (!isPaired(result.lists)) {
        // The path is filled in last: chained arg() calls would otherwise replace a "%2" inside
        // it.
        result.error = QStringLiteral("The watch-list file holds %1 symbols but %2 exchange values; the list was not "
                                      "changed:\n%3")
                           .arg(result.lists.symbols.size())
                           .arg(result.lists.exchanges.size())
                           .arg(QDir::toNativeSeparators(fileName));
        result.lists = {};
        return result;
    }
    result.unsendable = dropUnsendable(result.lists.symbols, result.lists.exchanges);
    result.ok = true;
    return result;
}

void dropUnknownExchanges(QStringList& symbols, QStringList& exchanges)
{
    // Three symbols with two exchange values give two pairs, and the third symbol is dropped.
    const int paired = qMin(symbols.size(), exchanges.size());
    QStringList keptSymbols;
    QStringList keptExchanges;
    keptSymbols.reserve(paired);
    keptExchanges.reserve(paired);
    for (int i = 0; i < paired; ++i) {
        if (!Segments::isExchangeValue(exchanges.at(i)))
            continue;
        keptSymbols.append(symbols.at(i));
        keptExchanges.append(exchanges.at(i));
    }
    symbols = keptSymbols;
    exchanges = keptExchanges;
}

QStringList dropUnsendable(QStringList& symbols, QStringList& exchanges)
{
    QStringList dropped;
    // Going backwards keeps the positions still to visit unchanged by a removal. If positions 1
    // and 3 go, 3 is taken first, and prepend() puts the name from 1 before it.
    for (int i = symbols.size() - 1; i >= 0; --i) {
        if (LiveUrl::isSendable(symbols.at(i)))
            continue;
        dropped.prepend(symbols.takeAt(i));
        // The exchange list may be shorter, and then the symbol has no partner to remove.
        if (i < exchanges.size())
            exchanges.removeAt(i);
    }
    return dropped;
}

QString unsendableText(const QString& outcome, const QStringList& names)
{
    // One arg() call fills all three places in a single pass, so a "%1" inside a name stays as it
    // is.
    return QStringLiteral("%1 (a \"%2\" in a name would split the live request): %3")
        .arg(outcome, LiveUrl::separator, names.join(QStringLiteral(", ")));
}

QString withSuffix(const QString& fileName)
{
    // The dot belongs to the test: "myflxdList" becomes "myflxdList.flxdList".
    const QString ending = QLatin1Char('.') + suffix;
    if (fileName.isEmpty() || fileName.endsWith(ending, Qt::CaseInsensitive))
        return fileName;
    return fileName + ending;
}

} // namespace WatchListFile
