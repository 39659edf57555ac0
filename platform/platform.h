#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class BrokerAutomation;
class ProcessRunner;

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

// The script that completes a self-update, and how to start it from the working folder:
// "FeroluxUpdator.bat" on Windows; "FeroluxUpdator.sh", run with /bin/sh, elsewhere.
QString updateScriptName();
QString updateScriptProgram();
QStringList updateScriptArguments();

// The listing of running programs, with their image names, in which the single-instance check counts the
// program's name: "tasklist" on Windows, the names of the programs in /proc elsewhere.
QString runningProgramsListing(ProcessRunner& runner, int timeoutMs);

// Whether users other than the owner may read the file: on POSIX, whether its mode bits let group or others at
// it; on Windows, whether its access list lets Everyone, Users or Authenticated Users read it (Qt reports every
// Windows file as readable by group and others, so the mode bits tell nothing there).
bool othersMayAccess(const QString& path);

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
