#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// The lines of a backfill answer or an end-of-day file that belong to its symbol. Both layouts carry the
// symbol in the first comma-separated field (dataFormat.dll and dataFormatEod.dll read it as the Ticker), so
// a line whose first field, without the blanks around it, is not exactly the symbol is another symbol's and
// never reaches AmiBroker. Blank lines stay; they import nothing.
namespace SymbolLines {

struct Sifted {
    bool ok = false; // false: the file could not be read, or its sifted copy written; import nothing of it
    qint64 dropped = 0; // lines of other symbols left out
    qint64 bars = 0; // lines of its symbol kept (blank lines are none)
    QString importPath; // the file itself when it holds its symbol alone, else the sifted copy
};

// The text with the other symbols' lines left out; *dropped counts them.
QByteArray keepSymbol(const QByteArray& text, const QString& symbol, qint64* dropped = nullptr);

// The same for a file, read in blocks so that a large one is never held whole. The file is only read: when it
// holds another symbol's line, or more than its first byteLimit bytes (when byteLimit is not negative), which are
// all that is taken of it, its sifted copy goes to copyPath (a file of the program's own, never one the answer or
// an archive put there).
Sifted siftFile(const QString& path, const QString& symbol, const QString& copyPath, qint64 byteLimit = -1);

} // namespace SymbolLines
