#pragma once

#include <QString>

// The order of program versions as the update check uses it.
namespace Version {

// Whether the text, after trimming surrounding white space, is a version: a decimal number as the vendor writes
// versions ("4.02", "4.10", "10.0", "5"), digits with at most one "." between digits, each side of at most nine
// digits. A blank, a letter, a sign, a second "." or an empty side is not.
bool isVersion(const QString& version);

// Whether the latest version named by the account record is strictly newer than the program's. The whole parts
// are compared as numbers and the fractions as decimal fractions: "4.1" is "4.10", newer than "4.02"; "10.0"
// is newer than "9.99"; "4.02 " and "4.02\r\n" are "4.02". A text that is not a version is never newer, so a
// broken record cannot make every start install again.
bool sortsBefore(const QString& programVersion, const QString& latestVersion);

// Whether both are versions and neither is newer than the other ("4.1" and "4.10" are the same).
bool isSame(const QString& a, const QString& b);

} // namespace Version
