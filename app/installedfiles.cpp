// Copying the installed files into the data root where they are missing.
#include "app/installedfiles.h"

#include "app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace InstalledFiles {

// Fills gaps in one folder tree from another without touching files already there. At start-up the
// copy from the program's folder into the data root comes first, because the empty database files
// are then taken from a folder inside that root.
QStringList copyMissing(const QString& from, const QString& to)
{
    QStringList copied;
    const QString source = QDir(from).absolutePath();
    if (!QFileInfo(source).isDir())
        return copied;
    // QDir::Files alone would pass over hidden files.
    QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Keeps the subfolder: "installed/dbfiles/broker.master" becomes "dbfiles/broker.master".
        const QString relative = QDir(source).relativeFilePath(file);
        const QString target = to + QLatin1Char('/') + relative;
        if (QFileInfo::exists(target))
            continue;
        // QFile::copy() makes no folders, so the parent must exist first.
        QDir().mkpath(QFileInfo(target).path());
        if (QFile::copy(file, target))
            copied << relative;
    }
    return copied;
}

void installMissing()
{
    copyMissing(QCoreApplication::applicationDirPath() + QStringLiteral("/installed"), Paths::dataRoot());

    QDir().mkpath(Paths::databaseFolder());
    const QString source = Paths::dbFilesFolder();
    const QString target = Paths::databaseFolder();
    // A failed copy goes unreported; the next start tries again while the file is missing.
    for (const QString& name : Paths::emptyDatabaseFileNames()) {
        const QString to = target + QLatin1Char('/') + name;
        if (!QFileInfo::exists(to))
            QFile::copy(source + QLatin1Char('/') + name, to);
    }
}

} // namespace InstalledFiles
