// The note of an update that did not start.
#include "app/updatenote.h"

#include "app/version.h"

#include <QFile>
#include <QSaveFile>

namespace UpdateNote {

namespace {
constexpr qint64 maxNoteBytes = 256;
const QByteArray toldLine = QByteArrayLiteral("told");
} // namespace

Note read(const QString& path)
{
    Note note;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return note;
    const QList<QByteArray> lines = file.read(maxNoteBytes).split('\n');
    const QString version = QString::fromUtf8(lines.value(0)).trimmed();
    // Anything else than a version is no note of ours; it never stops an update.
    if (!Version::isVersion(version))
        return note;
    note.version = version;
    note.told = lines.size() > 1 && lines.at(1).trimmed() == toldLine;
    return note;
}

bool write(const QString& path, const Note& note)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(note.version.toUtf8() + '\n' + (note.told ? toldLine + '\n' : QByteArray()));
    return file.commit();
}

bool isDue(const QString& runningVersion, const QString& offeredVersion, const Note& note)
{
    return Version::sortsBefore(runningVersion, offeredVersion)
        && (note.version.isEmpty() || !Version::isSame(note.version, offeredVersion));
}

bool isOutdated(const QString& offeredVersion, const Note& note)
{
    return !note.version.isEmpty() && !Version::isSame(note.version, offeredVersion);
}

} // namespace UpdateNote
