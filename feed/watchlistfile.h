#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The watch-list file ("*.flxdList") and the clean-up of a watch list restored from the settings store.
// No widget is involved, so all of it can be checked without a window.
//
// The file is one line of UTF-8 without byte-order mark and without line break: the symbol names joined
// with ",", a "#", then the exchange values joined with ",". There is no quoting: a name holding "," or "#"
// does not survive the round trip. Files written by earlier versions use the same text.
namespace WatchListFile {

struct Lists {
    QStringList symbols;
    QStringList exchanges;
};

// The file text of a watch list; an empty list gives "#".
QByteArray format(const QStringList& symbols, const QStringList& exchanges);

// Reads the text up to the first NUL byte and splits it at "#" (empty parts kept): the symbols come from the
// first part, the exchanges from the last, each split at "," with empty parts kept. A text without "#"
// therefore gives the same list twice.
Lists parse(const QByteArray& bytes);

// A parsed file is only usable when both parts pair up entry by entry.
inline bool isPaired(const Lists& lists) { return lists.symbols.size() == lists.exchanges.size(); }

// The outcome of saving or loading a watch-list file: the lists read (when loading), or a message for the user
// naming the file in the platform's own spelling.
struct FileResult {
    bool ok = false;
    Lists lists;
    QString error;
    QStringList unsendable; // names the file held that the live request cannot carry, left out of lists
};

// Writes the lists to fileName. The text goes to a temporary file that replaces the old one only when every
// byte got out, so a full disk never leaves a cut-off list behind and never passes for a saved one.
FileResult save(const QString& fileName, const QStringList& symbols, const QStringList& exchanges);

// The extension of a watch-list file, which the dialogs' filter lists: "flxdList".
inline const QString suffix = QStringLiteral("flxdList");
// The name a list is saved under: the name as given when it ends in ".flxdList" (in any letter case), else
// with ".flxdList" added ("mylist" becomes "mylist.flxdList", "my.txt" "my.txt.flxdList"). Empty stays empty.
QString withSuffix(const QString& fileName);

// Reads and parses fileName; a file that cannot be read, or whose two parts do not pair up, is an error and
// leaves the caller's list as it was. Entries whose names the live request cannot carry are left out.
FileResult load(const QString& fileName);

// Drops every position whose exchange value is not one of the seven segment values, and every position
// that has no partner in the other list, so the two lists come out paired and in their original order.
void dropUnknownExchanges(QStringList& symbols, QStringList& exchanges);

// Drops every position whose symbol name the live request cannot carry (LiveUrl::isSendable) and gives those
// names, in their order.
QStringList dropUnsendable(QStringList& symbols, QStringList& exchanges);

// The Messages line for such names: what happened to them (outcome), why, and the names.
QString unsendableText(const QString& outcome, const QStringList& names);

} // namespace WatchListFile
