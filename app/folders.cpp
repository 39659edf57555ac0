// Emptying a folder without ever reaching outside it.
#include "app/folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

namespace Folders {

namespace {

constexpr QDir::Filters everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

QString cleaned(const QString& path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

// A symbolic link, or a Windows junction (which Qt does not count among symbolic links but which leads into
// another folder all the same).
bool isLink(const QFileInfo& info) { return info.isSymLink() || info.isJunction(); }

// The link itself: unlink on POSIX; a Windows link to a folder (or a junction) goes with rmdir, which never
// enters its target.
bool removeLink(const QString& path) { return QFile::remove(path) || QDir().rmdir(path); }

bool removeFile(const QString& path)
{
    if (QFile::remove(path))
        return true;
    QFile file(path);
    return file.setPermissions(file.permissions() | QFile::WriteUser) && file.remove();
}

bool removeEntry(const QString& path);

bool removeContent(const QString& folder)
{
    bool ok = true;
    QDirIterator it(folder, everything);
    while (it.hasNext())
        ok = removeEntry(it.next()) && ok;
    return ok;
}

// Looks at the entry itself (lstat), so a link is taken for what it is and not for its target.
bool removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (isLink(info))
        return removeLink(path);
    if (info.isDir())
        return removeContent(path) && QDir().rmdir(path);
    return removeFile(path);
}

void removeInBackground(const QStringList& paths)
{
    QThread* thread = QThread::create([paths] {
        for (const QString& path : paths)
            removeEntry(path);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

QStringList leftovers(const QString& folder)
{
    const QFileInfo info(folder);
    const QString prefix = QFileInfo(asidePrefix(folder)).fileName();
    QStringList paths;
    QDirIterator it(info.path(), { prefix + QLatin1Char('*') }, everything);
    while (it.hasNext())
        paths << it.next();
    return paths;
}

} // namespace

qint64 bytesIn(const QString& path)
{
    qint64 bytes = 0;
    QDirIterator it(
        cleaned(path), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

QString asidePrefix(const QString& path)
{
    const QFileInfo info(cleaned(path));
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".removing-");
}

bool emptyFolder(const QString& path)
{
    const QString folder = cleaned(path);
    if (folder.isEmpty() || QFileInfo(folder).fileName().isEmpty() || QDir(folder).isRoot())
        return false;
    QStringList doomed = leftovers(folder);

    const QFileInfo info(folder);
    bool ok = true;
    if (isLink(info) || (info.exists() && !info.isDir())) {
        ok = isLink(info) ? removeLink(folder) : removeFile(folder);
    } else if (info.isDir() && !QDir(folder).isEmpty(everything)) {
        const QString aside = asidePrefix(folder) + QString::number(QRandomGenerator::global()->generate64(), 16);
        if (QDir().rename(folder, aside))
            doomed << aside;
        else
            ok = removeContent(folder); // a file in it is held open, which keeps the folder from moving
    }
    if (!doomed.isEmpty())
        removeInBackground(doomed);
    return ok && QDir().mkpath(folder);
}

} // namespace Folders
