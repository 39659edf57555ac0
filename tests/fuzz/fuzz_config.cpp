// ferolux.ini as the start reads it.
#include "app/config.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

namespace {

const QString path = QDir::tempPath() + QStringLiteral("/fuzz_config_%1.ini").arg(getpid());

ConfigLoadResult load(const QByteArray& bytes)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(bytes);
    }
    ConfigLoadResult result = loadConfig(path);
    QFile::remove(path);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const ConfigLoadResult result = load(input);
    if (result.ok == !result.error.isEmpty())
        std::abort();
    if (result.ok) {
        const FeroluxConfig& c = result.config;
        if ((c.serviceScheme != QLatin1String("http") && c.serviceScheme != QLatin1String("https")) || c.updateBytes < 1
            || c.liveBytes < 1 || c.databasePort < 1 || c.databasePort > 65535)
            std::abort();
    }

    // A message names keys, never the password. A generated password may be a word of the messages themselves
    // ("required"), so the same text is read again with a password that no message can hold by chance; the
    // later line is the one that counts.
    static const QByteArray marker = "Xq7!pW0-zK9#secret";
    const ConfigLoadResult marked = load(input + "\n[database]\npassword = " + marker + "\n");
    if (!marked.ok && marked.config.databasePassword == QLatin1String(marker)
        && marked.error.contains(QLatin1String(marker)))
        std::abort();
    return 0;
}
