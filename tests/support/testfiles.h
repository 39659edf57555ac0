#pragma once

// Reading and writing the small files of a test.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// The file's bytes; "<missing>" when it cannot be read, so a missing file never passes for expected content.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the file's content, creating its folder; false when the bytes could not all be written.
[[nodiscard]] inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Everything under folder, as sorted relative paths, links included (and not followed).
inline QStringList treeOf(const QString& folder)
{
    QStringList names;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

// The stand-in broker's quote store's bytes on disk in the database folder: the database file with its write-ahead
// log and shared-memory index.
inline qint64 quoteStoreBytes(const QString& folder)
{
    qint64 bytes = 0;
    for (const char* suffix : { "", "-wal", "-shm" })
        bytes += QFileInfo(folder + QStringLiteral("/quotes.db") + QLatin1String(suffix)).size();
    return bytes;
}
