#include "platform/platform.h"

#include "platform/processrunner.h"

namespace Platform {

QString defaultDataRoot() { return QStringLiteral("C:/Ferolux"); }

QString sevenZipProgram() { return QStringLiteral("7za.exe"); }

bool othersMayAccess(const QString&) { return false; }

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

} // namespace Platform
