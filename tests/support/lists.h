#pragma once

// Small lists for test tables.
#include "support/testfiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>

// The names as a QStringList, from UTF-8 literals.
inline QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* name : list)
        out << QString::fromUtf8(name);
    return out;
}

// count copies of text.
inline QStringList repeated(int count, const QString& text)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << text;
    return list;
}

// A watch list of numbered symbols of one exchange ("SYM" and the number, zero-padded to `digits`, then the
// suffix: SYM0007, SYM7-I), and vendor-sim's catalogue of it.
struct NumberedWatchList {
    QStringList symbols;
    QStringList exchanges;

    NumberedWatchList(int count, const QString& exchange, int digits = 0, const QString& suffix = QString())
    {
        for (int i = 0; i < count; ++i) {
            symbols << QStringLiteral("SYM%1").arg(i, digits, 10, QLatin1Char('0')) + suffix;
            exchanges << exchange;
        }
    }

    // The catalogue that vendor-sim's --symbols reads; false when it could not be written.
    [[nodiscard]] bool writeCatalogue(const QString& path) const
    {
        QByteArray catalogue("Symbol,Exch\n");
        for (int i = 0; i < symbols.size(); ++i)
            catalogue += symbols.at(i).toLatin1() + ',' + exchanges.at(i).toLatin1() + '\n';
        return writeFile(path, catalogue);
    }
};
