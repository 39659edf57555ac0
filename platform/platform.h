#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class BrokerAutomation;
class ProcessRunner;
class QFile;

// What differs between Windows and the other systems. One implementation is compiled: platform/win on
// Windows, platform/posix elsewhere. Nothing outside this layer asks which platform it runs on.
namespace Platform {

// "C:/Ferolux" on Windows, ~/Ferolux elsewhere.
QString defaultDataRoot();

// The data root in use: the folder in the environment variable FEROLUX_ROOT when it is set, defaultDataRoot()
// otherwise; with forward slashes and without a trailing one.
QString dataRoot();

// The 7-Zip command-line program, started by name: "7za.exe" on Windows, "7za" elsewhere.
QString sevenZipProgram();

// The script that completes a self-update, and how to start the one that lies in the staging folder with the
// given arguments: "FeroluxUpdator.bat" on Windows, run by its path with the arguments in native form;
// "FeroluxUpdator.sh", run with /bin/sh, elsewhere.
QString updateScriptName();
QString updateScriptProgram(const QString& stagingFolder);
QStringList updateScriptArguments(const QString& stagingFolder, const QStringList& arguments);

// Whether the program file carries an Authenticode signature that verifies (WinVerifyTrust) on Windows; false
// elsewhere, where programs carry no such signature.
bool codeSignatureVerifies(const QString& programFile);

// Whether another copy of the program already runs where this one would work.
// On Windows every user shares C:\Ferolux, so a copy is any running program with the program's name:
// namesAnotherCopy() is given "tasklist"'s listing of image names (waited for up to timeoutMs) and says whether
// it names one beside this copy.
// Elsewhere every user has a data root of their own, and a lock in it decides: the first call for a data root
// takes an exclusive lock (flock) on its "ferolux.lock" and keeps it until the process ends, when the kernel lets
// it go, also after a crash or a kill; another process holding it is another copy. Later calls of the holder
// find no other copy. A lock that cannot be taken for another reason (a data root that cannot be written) tells of
// no copy, as a listing that cannot be read does on Windows.
bool anotherCopyRuns(ProcessRunner& runner, int timeoutMs, bool (*namesAnotherCopy)(const QString& listing));

// Whether users other than the owner may read the file: on POSIX, whether its mode bits let group or others at
// it; on Windows, whether its access list lets Everyone, Users or Authenticated Users read it (Qt reports every
// Windows file as readable by group and others, so the mode bits tell nothing there).
bool othersMayAccess(const QString& path);

// Opens the file for writing at its end, made when missing and emptied first with truncate, never through a link
// in its place: a symbolic link (or on Windows any reparse point), a pipe, a device or a folder standing there is
// refused without being written to. On POSIX it is opened with O_NOFOLLOW | O_NONBLOCK (a pipe does not hold the
// caller) and then checked to be a regular file. The descriptor goes to the file, which closes it. False, with
// the reason in why, when it cannot be opened.
bool openPlainFile(QFile& file, const QString& path, bool truncate, QString& why);

// The command that makes the file readable by its owner only, for the user to run: chmod on POSIX, icacls on
// Windows (the user, SYSTEM and the Administrators keep full access, nobody else has any).
QString makePrivateCommand(const QString& path);

// Does for the file what makePrivateCommand() tells the user to do. False when the rights could not be set.
bool makePrivate(const QString& path);

// Whether the file system of the folder tells names apart by letter case: not on Windows; elsewhere it does,
// unless the file system says otherwise where it can (pathconf's _PC_CASE_SENSITIVE).
Qt::CaseSensitivity fileNameCase(const QString& folder);

// The system's bundle of trusted certificate authorities as one PEM file, for TLS connections made by a
// library that takes a file; empty where there is none (Windows keeps its roots in a store, not a file).
QString systemCertificateBundle();

// Milliseconds of a clock that stands still while the machine sleeps or hibernates (CLOCK_MONOTONIC on Linux,
// the unbiased interrupt time on Windows).
qint64 awakeMilliseconds();
// Milliseconds of a clock that goes on while the machine sleeps or hibernates (CLOCK_BOOTTIME on Linux,
// GetTickCount64 on Windows). The boot clock running ahead of the awake clock tells of a sleep; neither moves
// when the wall clock is set.
qint64 bootMilliseconds();

// Hands the heap's free pages back to the system, as a long-running program does between two start-up cycles:
// malloc_trim with the GNU C library, _heapmin on Windows; nothing where there is neither.
void releaseFreedMemory();

// After a self-update the installer's entry in Windows' list of installed programs still names the version
// it installed: on Windows this writes the running version into that entry's DisplayVersion when it differs,
// and only when the entry was made for this program folder (a portable copy elsewhere leaves it alone). It
// changes nothing else and never creates the entry. Does nothing elsewhere.
void recordInstalledVersion(const QString& programFolder, const QString& version);

// AmiBroker's automation object: COM "Broker.Application" on Windows (platform/win), the stand-in broker
// elsewhere (defined by the stand-in's library, standin/, which only non-Windows builds make and link).
std::unique_ptr<BrokerAutomation> createBrokerAutomation();

} // namespace Platform
