// The unpacked update compared with its signed file list.
#include "app/updatefiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace UpdateFiles {

namespace {

Check refused(const QString& why) { return Check { false, why }; }

} // namespace

// Compares in both directions: the walk over the folder finds what the list does not name, and the
// loop over the list then finds what is missing or altered. Neither pass alone shows that the two
// sets are equal. The first difference ends the check, and a folder that does not exist yields no
// entries, so the first listed file is reported missing.
Check check(const QString& folder, const QList<UpdateSignature::FileEntry>& files)
{
    if (files.isEmpty())
        return refused(QStringLiteral("the statement lists no files"));
    QHash<QString, const UpdateSignature::FileEntry*> listed;
    QSet<QString> folders;
    for (const UpdateSignature::FileEntry& entry : files) {
        listed.insert(entry.path, &entry);
        // Collects each parent folder of the entry: "a/b/c.txt" gives "a" and then "a/b". An empty
        // folder that no listed path runs through is therefore refused in the walk.
        for (int slash = entry.path.indexOf(QLatin1Char('/')); slash >= 0;
             slash = entry.path.indexOf(QLatin1Char('/'), slash + 1))
            folders.insert(entry.path.left(slash));
    }

    const QDir root(folder);
    QStringList found;
    // Links are never followed: one is refused where it stands.
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString path = root.relativeFilePath(info.filePath());
        // Must precede the tests below: QFileInfo answers isDir() and isFile() for a link's
        // target, so a link standing at a listed path would pass as that file.
        if (info.isSymLink())
            return refused(QStringLiteral("%1 is a link").arg(path));
        if (info.isDir()) {
            if (!folders.contains(path))
                return refused(QStringLiteral("the folder %1 is not in the list").arg(path));
            continue;
        }
        if (!info.isFile())
            return refused(QStringLiteral("%1 is not a plain file").arg(path));
        if (!listed.contains(path))
            return refused(QStringLiteral("%1 is not in the list").arg(path));
        found.append(path);
    }

    for (const UpdateSignature::FileEntry& entry : files) {
        if (!found.contains(entry.path))
            return refused(QStringLiteral("%1 is missing").arg(entry.path));
        QFile file(root.filePath(entry.path));
        // The size costs no reading, so a file of another length is refused before it is hashed.
        if (file.size() != entry.size)
            return refused(QStringLiteral("%1 has %2 bytes, the list says %3")
                               .arg(entry.path, QString::number(file.size()), QString::number(entry.size)));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            return refused(QStringLiteral("%1 cannot be read: %2").arg(entry.path, file.errorString()));
        if (hash.result() != entry.sha256)
            return refused(QStringLiteral("%1 differs from the list").arg(entry.path));
    }
    return Check { true, QString() };
}

} // namespace UpdateFiles
