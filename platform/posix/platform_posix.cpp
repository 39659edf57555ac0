// The platform layer off Windows.
#include "platform/platform.h"

#include "platform/processrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Platform {

QString defaultDataRoot() { return QDir::homePath() + QStringLiteral("/Ferolux"); }

QString sevenZipProgram() { return QStringLiteral("7za"); }

qint64 awakeMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

qint64 bootMilliseconds()
{
    timespec now {};
#if defined(CLOCK_BOOTTIME)
    clock_gettime(CLOCK_BOOTTIME, &now);
#else
    clock_gettime(CLOCK_MONOTONIC, &now); // a system without it shows no sleep, and so no gap from one
#endif
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Qt::CaseSensitivity fileNameCase(const QString& folder)
{
#if defined(_PC_CASE_SENSITIVE)
    if (pathconf(QFile::encodeName(folder).constData(), _PC_CASE_SENSITIVE) == 0)
        return Qt::CaseInsensitive;
#else
    Q_UNUSED(folder)
#endif
    return Qt::CaseSensitive;
}

bool othersMayAccess(const QString& path)
{
    const auto foreign = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (QFileInfo(path).permissions() & foreign) != 0;
}

bool openPlainFile(QFile& file, const QString& path, bool truncate, QString& why)
{
    const QString name = QFileInfo(path).fileName();
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            why = QStringLiteral("%1 is a symbolic link").arg(name);
        else if (error == ENXIO || error == EISDIR) // a pipe without a reader, a device without its driver
            why = QStringLiteral("%1 is not a plain file").arg(name);
        else
            why = qt_error_string(error);
        return false;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        why = QStringLiteral("%1 is not a plain file").arg(name);
        return false;
    }
    // Emptied only once it is known to be a file; writes to it block as to any file.
    if ((truncate && ::ftruncate(fd, 0) != 0) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        why = qt_error_string(errno);
        ::close(fd);
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = file.errorString();
        return false;
    }
    return true;
}

QString makePrivateCommand(const QString& path) { return QStringLiteral("chmod 600 \"%1\"").arg(path); }

bool makePrivate(const QString& path) { return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner); }

QString systemCertificateBundle()
{
    // Debian's and Red Hat's places.
    for (const QString& path :
        { QStringLiteral("/etc/ssl/certs/ca-certificates.crt"), QStringLiteral("/etc/pki/tls/certs/ca-bundle.crt") }) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString updateScriptName() { return QStringLiteral("FeroluxUpdator.sh"); }
QString updateScriptProgram(const QString&) { return QStringLiteral("/bin/sh"); }
QStringList updateScriptArguments(const QString& stagingFolder, const QStringList& arguments)
{
    return QStringList { QDir(stagingFolder).filePath(updateScriptName()) } + arguments;
}

bool codeSignatureVerifies(const QString&) { return false; }

bool anotherCopyRuns(ProcessRunner&, int, bool (*)(const QString&))
{
    // The locks this process holds, one per data root it was asked about (tests change the root; the program
    // keeps one). The descriptors stay open until the process ends.
    static QHash<QString, int> held;
    const QString root = dataRoot();
    if (held.contains(root))
        return false;
    QDir().mkpath(root);
    const QByteArray path = QFile::encodeName(root + QStringLiteral("/ferolux.lock"));
    // Not inherited by the programs this one starts (7-Zip, the update script): they must not keep it held.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return taken;
    }
    held.insert(root, fd);
    return false;
}

void recordInstalledVersion(const QString&, const QString&) { }

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace Platform
