#include "app/config.h"

#include "platform/platform.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// A plain INI reader: "[section]" lines, "key = value" lines, ";" and "#" comments. Values are taken as they
// stand (one pair of surrounding double quotes removed), so a password with commas or "=" survives intact,
// which QSettings' INI format would turn into a list.
bool readIni(const QString& path, QHash<QString, QString>& values)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString section;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        values.insert(section + QLatin1Char('/') + line.left(equals).trimmed(), value);
    }
    return true;
}

FeroluxConfig& currentConfig()
{
    static FeroluxConfig config;
    return config;
}

} // namespace

const FeroluxConfig& FeroluxConfig::current() { return currentConfig(); }
void FeroluxConfig::setCurrent(const FeroluxConfig& config) { currentConfig() = config; }

ConfigLoadResult loadConfig(const QString& path)
{
    ConfigLoadResult result;
    const QFileInfo info(path);
    if (!info.exists()) {
        result.error = QStringLiteral("The configuration file %1 does not exist.").arg(path);
        return result;
    }
    // Like ssh with its keys: the file holds the database password, so nobody else may read it.
    if (Platform::othersMayAccess(path)) {
        result.error = QStringLiteral("The configuration file %1 may be read by other users. "
                                      "Make it private with: chmod 600 \"%1\"")
                           .arg(path);
        return result;
    }

    QHash<QString, QString> ini;
    if (!readIni(path, ini)) {
        result.error = QStringLiteral("The configuration file %1 cannot be read.").arg(path);
        return result;
    }

    QStringList missing;
    auto text = [&](const QString& key, bool required) {
        const QString value = ini.value(key).trimmed();
        if (required && value.isEmpty())
            missing << key;
        return value;
    };
    auto port = [&](const QString& key, int fallback) {
        const QString value = ini.value(key).trimmed();
        if (value.isEmpty())
            return fallback;
        bool ok = false;
        const int number = value.toInt(&ok);
        if (!ok || number <= 0 || number > 65535) {
            missing << key + QStringLiteral(" (not a port number)");
            return fallback;
        }
        return number;
    };

    FeroluxConfig& c = result.config;
    c.databaseHost = text(QStringLiteral("database/host"), true);
    c.databasePort = port(QStringLiteral("database/port"), 3307);
    c.databaseName = text(QStringLiteral("database/name"), true);
    c.databaseUser = text(QStringLiteral("database/user"), true);
    c.databasePassword = ini.value(QStringLiteral("database/password"));
    if (c.databasePassword.isEmpty())
        missing << QStringLiteral("database/password");
    c.probeHost = text(QStringLiteral("services/probeHost"), true);
    c.probePort = port(QStringLiteral("services/probePort"), 80);
    c.backfillFileServer = text(QStringLiteral("services/backfillFileServer"), true);
    c.vendorSite = text(QStringLiteral("services/vendorSite"), true);

    const QString key = text(QStringLiteral("update/publicKey"), false);
    if (!key.isEmpty()) {
        const QByteArray raw = QByteArray::fromBase64(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (raw.size() != 32)
            missing << QStringLiteral("update/publicKey (not 32 bytes in base64)");
        else
            c.updatePublicKey = raw;
    }

    const QString scheme = text(QStringLiteral("services/scheme"), false).toLower();
    if (scheme.isEmpty() || scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        c.serviceScheme = scheme.isEmpty() ? QStringLiteral("http") : scheme;
    else
        missing << QStringLiteral("services/scheme (http or https)");

    const QString tls = text(QStringLiteral("database/tls"), false).toLower();
    if (tls == QLatin1String("required"))
        c.databaseTls = true;
    else if (!tls.isEmpty() && tls != QLatin1String("off"))
        missing << QStringLiteral("database/tls (required or off)");
    c.databaseCaFile = text(QStringLiteral("database/caFile"), false);
    if (!c.databaseCaFile.isEmpty() && !QFileInfo(c.databaseCaFile).isFile())
        missing << QStringLiteral("database/caFile (no such file)");
    // The driver takes its options as "KEY=value;..." text, which such a path would break.
    else if (c.databaseCaFile.contains(QLatin1Char(';')) || c.databaseCaFile.contains(QLatin1Char('=')))
        missing << QStringLiteral("database/caFile (a path without ';' or '=')");
    if (c.databaseTls && c.databaseCaFile.isEmpty()) {
        c.databaseCaFile = Platform::systemCertificateBundle();
        if (c.databaseCaFile.isEmpty())
            missing << QStringLiteral("database/caFile (tls = required, and the system has no certificate file)");
    }

    // A plain count of bytes (or seconds), at least 1; a text that is not one is an error, not a silent
    // default, so a typing slip never lifts a limit.
    auto count = [&](const QString& key, qint64 fallback, qint64 most) {
        const QString value = ini.value(key).trimmed();
        if (value.isEmpty())
            return fallback;
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        if (!ok || number < 1 || number > most) {
            missing << key + QStringLiteral(" (not a count from 1 to %1)").arg(most);
            return fallback;
        }
        return number;
    };
    const qint64 mostBytes = qint64(1) << 40;
    c.liveBytes = count(QStringLiteral("limits/liveBytes"), c.liveBytes, mostBytes);
    c.backfillBytes = count(QStringLiteral("limits/backfillBytes"), c.backfillBytes, mostBytes);
    c.archiveBytes = count(QStringLiteral("limits/archiveBytes"), c.archiveBytes, mostBytes);
    c.updateBytes = count(QStringLiteral("limits/updateBytes"), c.updateBytes, mostBytes);
    c.updateStallSeconds
        = static_cast<int>(count(QStringLiteral("limits/updateStallSeconds"), c.updateStallSeconds, 86400));

    if (!missing.isEmpty()) {
        result.error = QStringLiteral("The configuration file %1 lacks a valid value for: %2.")
                           .arg(path, missing.join(QStringLiteral(", ")));
        return result;
    }
    result.ok = true;
    return result;
}
