#pragma once

#include <QByteArray>
#include <QString>

#include <QStringList>

// The keys of ferolux.ini, each standing once with what it demands (app/inikeys.def): texts, numbers with their
// default and the range a value must lie in, choices of words, base64 keys of a fixed length.
struct IniText {
    QString key; // "section/key"
    bool required;
};

struct IniNumber {
    QString key;
    qint64 fallback;
    qint64 least;
    qint64 most;
};

struct IniChoice {
    QString key;
    QStringList words; // lower case; the first is the default
};

struct IniBase64 {
    QString key;
    int bytes;
};

namespace Ini {
#define FEROLUX_INI_TEXT(name, key, required) inline const IniText name { QStringLiteral(key), (required) != 0 };
#define FEROLUX_INI_SECRET(name, key, required) FEROLUX_INI_TEXT(name, key, required)
#define FEROLUX_INI_NUMBER(name, key, fallback, least, most)                                                           \
    inline const IniNumber name { QStringLiteral(key), fallback##LL, least##LL, most##LL };
#define FEROLUX_INI_CHOICE(name, key, words)                                                                           \
    inline const IniChoice name { QStringLiteral(key), QStringLiteral(words).split(QLatin1Char('|')) };
#define FEROLUX_INI_BASE64(name, key, bytes) inline const IniBase64 name { QStringLiteral(key), bytes };
#include "app/inikeys.def"
#undef FEROLUX_INI_TEXT
#undef FEROLUX_INI_SECRET
#undef FEROLUX_INI_NUMBER
#undef FEROLUX_INI_CHOICE
#undef FEROLUX_INI_BASE64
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
    // A new version that has not shown its main window this long after the update script started it is
    // taken out again, and the old version put back and started.
    int updateStartSeconds = int(Ini::updateStartSeconds.fallback);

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
