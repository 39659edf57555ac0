// ferolux.ini as the start reads it.
#include "app/config.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = QDir::tempPath() + QStringLiteral("/fuzz_config_%1.ini").arg(getpid());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const ConfigLoadResult result = loadConfig(path);
    if (result.ok == !result.error.isEmpty())
        std::abort();
    // A message names keys, never the password.
    if (!result.ok && result.config.databasePassword.size() >= 4
        && result.error.contains(result.config.databasePassword))
        std::abort();
    if (result.ok) {
        const FeroluxConfig& c = result.config;
        if ((c.serviceScheme != QLatin1String("http") && c.serviceScheme != QLatin1String("https")) || c.updateBytes < 1
            || c.liveBytes < 1 || c.databasePort < 1 || c.databasePort > 65535)
            std::abort();
    }
    return 0;
}
