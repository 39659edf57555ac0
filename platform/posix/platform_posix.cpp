// The platform layer off Windows.
#include "platform/platform.h"

#include "platform/processrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
QString updateScriptProgram() { return QStringLiteral("/bin/sh"); }
QStringList updateScriptArguments() { return { updateScriptName() }; }

QString runningProgramsListing(ProcessRunner&, int)
{
    // One line per process: the file name of its executable, as tasklist prints image names.
    // Processes of other users may hide their executable; their short name from "comm" stands in.
    QStringList names;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        const QString base = QStringLiteral("/proc/") + entry;
        QString name = QFileInfo(QFile::symLinkTarget(base + QStringLiteral("/exe"))).fileName();
        name.remove(QStringLiteral(" (deleted)"));
        if (name.isEmpty()) {
            QFile comm(base + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly))
                name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        }
        if (!name.isEmpty())
            names << name;
    }
    return names.join(QLatin1Char('\n'));
}

void recordInstalledVersion(const QString&, const QString&) { }

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace Platform
