#pragma once

#include <QString>

// Folder upkeep that must never reach outside the folder it is given.
namespace Folders {

// Empties the folder and leaves it there, empty (creating it when missing), whatever the spelling of the path
// (native or forward separators, a trailing one). A link inside it is removed, never followed; when the folder
// itself is a link, the link is replaced by a real, empty folder. A full folder is renamed aside at once and
// deleted on a thread of its own, so a large one costs the caller no more than a small one. False when
// something could not be removed or the folder could not be made.
bool emptyFolder(const QString& path);

// The bytes of the files below the folder, links not followed: how far an unpack into it has come. Other
// writers on the same disk leave it alone, unlike the disk's free space.
qint64 bytesIn(const QString& path);

// The name a full folder is renamed to while it is being deleted; folders of this pattern left by a program
// that ended meanwhile are deleted at the next emptyFolder() of the same folder.
QString asidePrefix(const QString& path);

} // namespace Folders
