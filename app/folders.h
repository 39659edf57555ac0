#pragma once

#include <QString>

// Folder upkeep that must never reach outside the folder it is given.
namespace Folders {

// Empties the folder and leaves it there, empty (creating it when missing). A link inside it is removed, never
// followed; when the folder itself is a link, the link is replaced by a real, empty folder. False when
// something could not be removed or the folder could not be made.
bool emptyFolder(const QString& path);

} // namespace Folders
