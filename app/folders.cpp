// Emptying a folder without ever reaching outside it.
#include "app/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Folders {

bool emptyFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        if (!QFile::remove(path))
            return false;
    }
    QDir dir(path);
    // removeRecursively() removes links inside the folder without following them.
    if (dir.exists() && !dir.removeRecursively())
        return false;
    return QDir().mkpath(path);
}

} // namespace Folders
