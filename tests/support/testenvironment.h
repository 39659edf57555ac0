#pragma once

// A test's private data root, settings store and configuration.
#include "app/config.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>

// A private world for one test: a temporary data root (FEROLUX_ROOT), a private settings store and a
// configuration. Create it in initTestCase(), before anything opens the settings store.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return m_dir.path(); }
    QString settingsDir() const { return m_dir.path() + QStringLiteral("/.settings"); }

    // Copies the installed files (format definitions, empty database files) into the data root.
    void installDataFiles() const;

    // Writes ferolux.ini with mode 0600 from "section/key" = value pairs and returns its path.
    QString writeConfigFile(const QMap<QString, QString>& values) const;
    // The keys of ferolux.ini for a program that a test starts: the database of `database`, the probe on
    // 127.0.0.1:probePort, the backfill file server and the vendor's site. A test adds or changes what it needs.
    static QMap<QString, QString> programConfig(const FeroluxConfig& database, int probePort,
        const QString& backfillFileServer, const QString& vendorSite = QStringLiteral("www.example.com"));

    // A complete configuration for in-process tests, pointing at the test database when one is running.
    static FeroluxConfig testConfig();

    // Removes every key of the private settings store.
    static void clearSettings();

private:
    QTemporaryDir m_dir;
    QByteArray m_oldRoot;
};

// The repository's folder of files installed beside the program.
QString installedFilesSource();
