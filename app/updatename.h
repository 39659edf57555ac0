#pragma once

#include <QString>

// The archive name at the end of an update URL from the account record. It is signed with the release and
// names the archive on the server, but the download is always saved under archiveFileName; still, a name
// that could mean something else to Windows, to 7-Zip or to the program is refused before any request.
namespace UpdateName {

// The local name under which the downloaded archive is kept in the working folder.
inline const QString archiveFileName = QStringLiteral("FeroluxUpdate.zip");
// The folder of the working folder that the archive is unpacked into and checked in, before the update script
// moves anything; and the one the update script moves the running version's files aside into.
inline const QString stagingFolderName = QStringLiteral("FeroluxUpdate.staging");
inline const QString asideFolderName = QStringLiteral("FeroluxUpdate.old");

// In the data root: the mark a version writes once its main window is shown (its version, one line), which
// the update script waits for; and the note the script leaves when it has put the old version back (the
// version that did not start, one line), which that version reads at its next account check.
QString startedMarkFile();
QString rollbackNoteFile();

// False for an empty name, ".", "..", one with a path separator, a drive colon, '"', a query or fragment
// ('?', '#'), a wildcard, '<', '>', '|' or a control character; one that begins with '-' or '@' (7-Zip
// switches and list files) or ends in a dot or a blank (Windows drops them); a name Windows reserves for a
// device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with any extension); a file of the program
// (the update scripts, 7za, the program, ferolux.ini, the import definitions, the local archive name); and a
// name with a program's extension (.exe, .dll, .bat, .cmd and the like).
bool isAcceptable(const QString& name);

} // namespace UpdateName
