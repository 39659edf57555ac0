#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads 7-Zip's technical listing ("l -slt") of a downloaded archive and decides whether unpacking it can
// only write inside the destination folder: no absolute path, no ".." step, no link of any kind.
namespace ArchiveListing {

// Arguments that make 7-Zip list archivePath (already in native form) with one "Key = Value" block per entry.
QStringList listArguments(const QString& archivePath);

struct Verdict {
    bool safe = false;
    QString entry; // the first offending entry, when not safe
    QString reason;
};

// A listing without its entry separator is not understood and counts as unsafe.
Verdict check(const QByteArray& listing);

// True when a stored name, taken with '/' or '\' as separators, stays below the folder it is unpacked into.
bool isContainedPath(const QString& path);

} // namespace ArchiveListing
