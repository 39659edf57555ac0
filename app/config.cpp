// Reading and checking ferolux.ini.
#include "app/config.h"

#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// The file's text. Notepad saves as UTF-8 (with or without a byte-order mark) or, as "Unicode", UTF-16 with a
// mark; UTF-16 without a mark is known by the zero byte beside the ASCII first character ("[" or ";"). An
// encoding that cannot be read (UTF-32, a UTF-16 text cut short) leaves its name in encodingError.
QString decodeText(const QByteArray& bytes, QString* encodingError)
{
    auto utf16 = [&](const QByteArray& body, bool littleEndian) {
        if (body.size() % 2 != 0) {
            *encodingError = QStringLiteral("UTF-16 (cut short: an odd number of bytes)");
            return QString();
        }
        QString text(body.size() / 2, Qt::Uninitialized);
        const auto* b = reinterpret_cast<const uchar*>(body.constData());
        for (int i = 0; i < text.size(); ++i) {
            const uchar first = b[2 * i], second = b[2 * i + 1];
            text[i] = QChar(littleEndian ? ushort(first | second << 8) : ushort(first << 8 | second));
        }
        return text;
    };
    if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)) || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4))) {
        *encodingError = QStringLiteral("UTF-32");
        return QString();
    }
    if (bytes.startsWith("\xFF\xFE"))
        return utf16(bytes.mid(2), true);
    if (bytes.startsWith("\xFE\xFF"))
        return utf16(bytes.mid(2), false);
    if (bytes.size() >= 2 && bytes.at(0) != 0 && bytes.at(1) == 0)
        return utf16(bytes, true);
    if (bytes.size() >= 2 && bytes.at(0) == 0 && bytes.at(1) != 0)
        return utf16(bytes, false);
    return QString::fromUtf8(bytes); // leaves out a leading UTF-8 byte-order mark
}

// A plain INI reader: "[section]" lines, "key = value" lines, ";" and "#" comments. Values are taken as they
// stand (one pair of surrounding double quotes removed), so a password with commas or "=" survives intact,
// which QSettings' INI format would turn into a list.
bool readIni(const QString& path, QHash<QString, QString>& values, QString* encodingError)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = decodeText(file.readAll(), encodingError);
    if (!encodingError->isEmpty())
        return false;
    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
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
    // Named as the user's file manager and command line show it, beside the command that mends it.
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.exists()) {
        result.error = QStringLiteral("The configuration file %1 does not exist.").arg(shown);
        return result;
    }
    // Like ssh with its keys: the file holds the database password, so nobody else may read it.
    if (Platform::othersMayAccess(path)) {
        result.error = QStringLiteral("The configuration file %1 may be read by other users. Make it private with: %2")
                           .arg(shown, Platform::makePrivateCommand(path));
        return result;
    }

    QHash<QString, QString> ini;
    QString encodingError;
    if (!readIni(path, ini, &encodingError)) {
        result.error = encodingError.isEmpty()
            ? QStringLiteral("The configuration file %1 cannot be read.").arg(shown)
            : QStringLiteral("The configuration file %1 is saved as %2, which cannot be read. Save it again as "
                             "UTF-8 (in Notepad: Save As, Encoding UTF-8).")
                  .arg(shown, encodingError);
        return result;
    }

    QStringList missing;
    auto text = [&](const IniText& entry) {
        const QString value = ini.value(entry.key).trimmed();
        if (entry.required && value.isEmpty())
            missing << entry.key;
        return value;
    };
    // One of the entry's words, in any case; the first when the key is left out, -1 for any other word.
    auto choice = [&](const IniChoice& entry) {
        const QString value = ini.value(entry.key).trimmed().toLower();
        const int index = value.isEmpty() ? 0 : int(entry.words.indexOf(value));
        if (index < 0)
            missing << entry.key + QStringLiteral(" (%1)").arg(entry.words.join(QStringLiteral(" or ")));
        return index;
    };
    // A plain decimal number within the key's range; a text that is not one is an error, not a silent default,
    // so a typing slip never lifts a limit.
    auto number = [&](const IniNumber& entry) {
        const QString value = ini.value(entry.key).trimmed();
        if (value.isEmpty())
            return entry.fallback;
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        if (!ok || n < entry.least || n > entry.most) {
            missing << entry.key + QStringLiteral(" (not a number from %1 to %2)").arg(entry.least).arg(entry.most);
            return entry.fallback;
        }
        return n;
    };

    FeroluxConfig& c = result.config;
    c.databaseHost = text(Ini::databaseHost);
    c.databasePort = int(number(Ini::databasePort));
    c.databaseName = text(Ini::databaseName);
    c.databaseUser = text(Ini::databaseUser);
    c.databaseConnectTimeout = int(number(Ini::databaseConnectTimeout));
    c.databaseReadTimeout = int(number(Ini::databaseReadTimeout));
    c.databaseWriteTimeout = int(number(Ini::databaseWriteTimeout));
    // Taken as it stands: spaces at either end may belong to the password.
    c.databasePassword = ini.value(Ini::databasePassword.key);
    if (Ini::databasePassword.required && c.databasePassword.isEmpty())
        missing << Ini::databasePassword.key;
    c.probeHost = text(Ini::probeHost);
    c.probePort = int(number(Ini::probePort));
    c.backfillFileServer = text(Ini::backfillFileServer);
    c.vendorSite = text(Ini::vendorSite);

    const QString key = ini.value(Ini::updatePublicKey.key).trimmed();
    if (!key.isEmpty()) {
        const QByteArray raw = QByteArray::fromBase64(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (raw.size() != Ini::updatePublicKey.bytes)
            missing << Ini::updatePublicKey.key
                    + QStringLiteral(" (not %1 bytes in base64)").arg(Ini::updatePublicKey.bytes);
        else
            c.updatePublicKey = raw;
    }

    c.serviceScheme = Ini::serviceScheme.words.value(choice(Ini::serviceScheme), c.serviceScheme);

    c.databaseTls = choice(Ini::databaseTls) == int(Ini::databaseTls.words.indexOf(QStringLiteral("required")));
    c.databaseCaFile = text(Ini::databaseCaFile);
    if (!c.databaseCaFile.isEmpty() && !QFileInfo(c.databaseCaFile).isFile())
        missing << Ini::databaseCaFile.key + QStringLiteral(" (no such file)");
    // The driver takes its options as "KEY=value;..." text, which such a path would break.
    else if (c.databaseCaFile.contains(QLatin1Char(';')) || c.databaseCaFile.contains(QLatin1Char('=')))
        missing << Ini::databaseCaFile.key + QStringLiteral(" (a path without ';' or '=')");
    if (c.databaseTls && c.databaseCaFile.isEmpty()) {
        c.databaseCaFile = Platform::systemCertificateBundle();
        if (c.databaseCaFile.isEmpty())
            missing << Ini::databaseCaFile.key
                    + QStringLiteral(" (tls = required, and the system has no certificate file)");
    }

    c.liveBytes = number(Ini::liveBytes);
    c.backfillBytes = number(Ini::backfillBytes);
    c.archiveBytes = number(Ini::archiveBytes);
    c.updateBytes = number(Ini::updateBytes);
    c.updateStallSeconds = int(number(Ini::updateStallSeconds));
    c.archiveUnpackedBytes = number(Ini::archiveUnpackedBytes);
    c.archiveEntries = int(number(Ini::archiveEntries));
    c.unpackStallSeconds = int(number(Ini::unpackStallSeconds));
    c.updateRateBytes = number(Ini::updateRateBytes);
    c.updateRateSeconds = int(number(Ini::updateRateSeconds));
    c.updateStartSeconds = int(number(Ini::updateStartSeconds));
    c.gapSeconds = int(number(Ini::gapSeconds));
    c.staleSeconds = int(number(Ini::staleSeconds));
    c.gapFill = choice(Ini::gapFill) != int(Ini::gapFill.words.indexOf(QStringLiteral("false")));

    if (!missing.isEmpty()) {
        result.error = QStringLiteral("The configuration file %1 lacks a valid value for: %2.")
                           .arg(shown, missing.join(QStringLiteral(", ")));
        return result;
    }
    result.ok = true;
    return result;
}
