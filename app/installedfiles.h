#pragma once

#include <QString>
#include <QStringList>

// The files installed with the program (import definitions, the empty AmiBroker database files) and their
// copies. Nothing present is ever overwritten: once copied, a file is the user's or AmiBroker's.
namespace InstalledFiles {

// Copies every file under the folder from (with its subfolders) that is missing under the folder to, making the
// folders it needs. Returns the copied files' names relative to to, with forward slashes. A missing from copies
// nothing.
QStringList copyMissing(const QString& from, const QString& to);

// Run at every start: a program unpacked from the zip brings its installed files in the folder "installed"
// beside it, and the data root gets those it lacks; then the database folder is made where missing and gets the
// empty database files it lacks, also when it exists already (a folder made by hand, a file deleted).
void installMissing();

} // namespace InstalledFiles
