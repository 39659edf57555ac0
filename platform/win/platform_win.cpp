#include "platform/platform.h"

#include "platform/processrunner.h"
#include "platform/win/fileaccess.h"

#include <QDir>

#include <aclapi.h>
#include <malloc.h>

namespace Platform {

QString defaultDataRoot() { return QStringLiteral("C:/Ferolux"); }

QString sevenZipProgram() { return QStringLiteral("7za.exe"); }

bool othersMayAccess(const QString& path)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(
            name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false; // the file cannot be read either, which the caller reports
    const bool open = daclLetsOthersRead(dacl);
    LocalFree(descriptor);
    return open;
}

QString makePrivateCommand(const QString& path)
{
    return QStringLiteral("icacls \"%1\" /inheritance:r /grant:r \"%USERNAME%:F\" /grant:r *S-1-5-18:F "
                          "/grant:r *S-1-5-32-544:F")
        .arg(QDir::toNativeSeparators(path));
}

QString systemCertificateBundle() { return QString(); }

QString updateScriptName() { return QStringLiteral("FeroluxUpdator.bat"); }
QString updateScriptProgram() { return QStringLiteral("FeroluxUpdator.bat"); }
QStringList updateScriptArguments() { return {}; }

QString runningProgramsListing(ProcessRunner& runner, int timeoutMs)
{
    const ProcessRunner::Result result = runner.run(QStringLiteral("tasklist"), {}, timeoutMs);
    QByteArray output = result.output;
    const int nul = output.indexOf('\0');
    if (nul >= 0)
        output.truncate(nul);
    return QString::fromLocal8Bit(output);
}

void releaseFreedMemory() { _heapmin(); }

} // namespace Platform
