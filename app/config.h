#pragma once

#include <QByteArray>
#include <QString>

// Host names, credentials and keys of the vendor's services, read from ferolux.ini in the data root.
// None of them is built into the program. The database password is a secret: it is never logged,
// shown or written anywhere else.
struct FeroluxConfig {
    QString databaseHost;
    int databasePort = 3307;
    QString databaseName;
    QString databaseUser;
    QString databasePassword;
    // How long, in seconds, the account database may keep the program waiting: for the connection with the
    // server's greeting, for an answer, for a statement to be sent. A server that stops answering ends in the
    // same failure as an unreachable one, instead of holding the window.
    int databaseConnectTimeout = 10;
    int databaseReadTimeout = 30;
    int databaseWriteTimeout = 30;

    QString probeHost;
    int probePort = 80;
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
    qint64 liveBytes = qint64(64) << 20;
    qint64 backfillBytes = qint64(32) << 20; // 180 days of minute bars are about 4 MB
    qint64 archiveBytes = qint64(2) << 30;
    qint64 updateBytes = qint64(512) << 20;
    // How long the update download may go without a byte before it is given up.
    int updateStallSeconds = 60;
    // How long the whole update download (archive and statement) may take, however steadily bytes come.
    int updateSeconds = 600;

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
