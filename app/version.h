#pragma once

#include <QList>
#include <QString>

// The order of program versions as the update check uses it.
namespace Version {

// The numbers of a version text such as "4.02" ({4, 2}), after trimming surrounding white space; empty when
// the text is not made of dot-separated decimal numbers (a blank, a letter, an empty part, a part too long to
// be a version number).
QList<int> parts(const QString& version);

// Whether the latest version named by the account record is strictly newer than the program's. Both are
// compared part by part as numbers, a missing part counting as 0: "4.10" is newer than "4.02", "10.0" newer
// than "4.02", and "4.02 ", "4.02\r\n" and "4.2.0" are the same as "4.02". A text that is not a version is
// never newer, so a broken record cannot make every start install again.
bool sortsBefore(const QString& programVersion, const QString& latestVersion);

// Whether both are versions and neither is newer than the other ("4.10" and "4.10.0" are the same).
bool isSame(const QString& a, const QString& b);

} // namespace Version
