#pragma once

#include <QByteArray>
#include <QString>

// The keys of ferolux.ini, each standing once with what it falls back to: texts as "section/key", numbers with
// their default and the range a value must lie in.
struct IniNumber {
    QString key;
    qint64 fallback;
    qint64 least;
    qint64 most;
};

namespace Ini {
inline const QString databaseHost = QStringLiteral("database/host");
inline const QString databaseName = QStringLiteral("database/name");
inline const QString databaseUser = QStringLiteral("database/user");
inline const QString databasePassword = QStringLiteral("database/password");
inline const QString databaseTls = QStringLiteral("database/tls"); // "off" (the default) or "required"
inline const QString databaseCaFile = QStringLiteral("database/caFile");
inline const QString probeHost = QStringLiteral("services/probeHost");
inline const QString backfillFileServer = QStringLiteral("services/backfillFileServer");
inline const QString vendorSite = QStringLiteral("services/vendorSite");
inline const QString serviceScheme = QStringLiteral("services/scheme"); // "http" (the default) or "https"
inline const QString updatePublicKey = QStringLiteral("update/publicKey");
inline const QString gapFill = QStringLiteral("backfill/gapFill"); // "true" (the default) or "false"

inline constexpr qint64 mostBytes = qint64(1) << 40;
// A text answer is gathered whole in memory, in one byte array: no more than it can hold.
inline constexpr qint64 mostTextBytes = qint64(1) << 30;
inline const IniNumber databasePort { QStringLiteral("database/port"), 3307, 1, 65535 };
inline const IniNumber probePort { QStringLiteral("services/probePort"), 80, 1, 65535 };
inline const IniNumber databaseConnectTimeout { QStringLiteral("database/connectTimeout"), 10, 1, 3600 };
inline const IniNumber databaseReadTimeout { QStringLiteral("database/readTimeout"), 30, 1, 3600 };
inline const IniNumber databaseWriteTimeout { QStringLiteral("database/writeTimeout"), 30, 1, 3600 };
inline const IniNumber liveBytes { QStringLiteral("limits/liveBytes"), qint64(64) << 20, 1, mostTextBytes };
// 180 days of minute bars are about 4 MB.
inline const IniNumber backfillBytes { QStringLiteral("limits/backfillBytes"), qint64(32) << 20, 1, mostTextBytes };
inline const IniNumber archiveBytes { QStringLiteral("limits/archiveBytes"), qint64(2) << 30, 1, mostBytes };
inline const IniNumber updateBytes { QStringLiteral("limits/updateBytes"), qint64(512) << 20, 1, mostBytes };
inline const IniNumber updateStallSeconds { QStringLiteral("limits/updateStallSeconds"), 60, 1, 86400 };
// Fewer bytes than this in a period of updateRateSeconds is a stall too: a trickle is ended, a slow link is not.
inline const IniNumber updateRateBytes { QStringLiteral("limits/updateRateBytes"), 16384, 1, mostBytes };
inline const IniNumber updateRateSeconds { QStringLiteral("limits/updateRateSeconds"), 60, 1, 86400 };
inline const IniNumber archiveUnpackedBytes { QStringLiteral("limits/archiveUnpackedBytes"), qint64(1) << 30, 1,
    mostBytes };
inline const IniNumber archiveEntries { QStringLiteral("limits/archiveEntries"), 20000, 1, 100000000 };
inline const IniNumber unpackStallSeconds { QStringLiteral("limits/unpackStallSeconds"), 60, 1, 86400 };
// A live feed silent this long has a gap, which is filled from the backfill service once the feed is back.
inline const IniNumber gapSeconds { QStringLiteral("backfill/gapSeconds"), 15, 1, 86400 };
// A quote-table row without a line in the answers of this long is shown as stale.
inline const IniNumber staleSeconds { QStringLiteral("backfill/staleSeconds"), 10, 1, 86400 };
} // namespace Ini

// Host names, credentials and keys of the vendor's services, read from ferolux.ini in the data root.
// None of them is built into the program. The database password is a secret: it is never logged,
// shown or written anywhere else.
struct FeroluxConfig {
    QString databaseHost;
    int databasePort = int(Ini::databasePort.fallback);
    QString databaseName;
    QString databaseUser;
    QString databasePassword;
    // How long, in seconds, the account database may keep the program waiting: for the connection with the
    // server's greeting, for an answer, for a statement to be sent. A server that stops answering ends in the
    // same failure as an unreachable one, instead of holding the window.
    int databaseConnectTimeout = int(Ini::databaseConnectTimeout.fallback);
    int databaseReadTimeout = int(Ini::databaseReadTimeout.fallback);
    int databaseWriteTimeout = int(Ini::databaseWriteTimeout.fallback);

    QString probeHost;
    int probePort = int(Ini::probePort.fallback);
    QString backfillFileServer; // host, or host:port
    QString vendorSite; // the vendor's web-site host

    QByteArray updatePublicKey; // the publisher's Ed25519 public key, 32 raw bytes; empty when not configured

    // [services] scheme: "http" (the services' own, the default) or "https", for the live, backfill and archive
    // requests.
    QString serviceScheme = QStringLiteral("http");

    // [database] tls = required: the account connection uses TLS and refuses a server whose certificate
    // does not verify, against caFile when one is given, else against the system's certificate bundle
    // (which then stands in databaseCaFile).
    bool databaseTls = false;
    QString databaseCaFile;

    // [limits]: the most bytes one answer may bring; past it the request is aborted and counts as failed.
    qint64 liveBytes = Ini::liveBytes.fallback;
    qint64 backfillBytes = Ini::backfillBytes.fallback;
    qint64 archiveBytes = Ini::archiveBytes.fallback;
    qint64 updateBytes = Ini::updateBytes.fallback;
    // How long the update download may go without a byte before it is given up.
    int updateStallSeconds = int(Ini::updateStallSeconds.fallback);
    // An end-of-day archive is refused before anything is unpacked when its entries add up to more bytes than
    // this, or when it holds more entries.
    qint64 archiveUnpackedBytes = Ini::archiveUnpackedBytes.fallback;
    int archiveEntries = int(Ini::archiveEntries.fallback);
    // 7-Zip is stopped when it has neither written output nor grown the folder for this long.
    int unpackStallSeconds = int(Ini::unpackStallSeconds.fallback);
    // The update archive is given up when fewer than updateRateBytes came in a period of updateRateSeconds.
    qint64 updateRateBytes = Ini::updateRateBytes.fallback;
    int updateRateSeconds = int(Ini::updateRateSeconds.fallback);

    // [backfill]: when the live feed has a gap, and whether a gap is filled by itself; when a row is stale.
    int gapSeconds = int(Ini::gapSeconds.fallback);
    bool gapFill = true;
    int staleSeconds = int(Ini::staleSeconds.fallback);

    // The configuration of the running start-up cycle.
    static const FeroluxConfig& current();
    static void setCurrent(const FeroluxConfig& config);
};

struct ConfigLoadResult {
    bool ok = false;
    QString error; // a message for the user, naming the file or the key; never holds a secret
    FeroluxConfig config;
};

// Reads and checks ferolux.ini. On POSIX a file that group or others may read is refused.
ConfigLoadResult loadConfig(const QString& path);
