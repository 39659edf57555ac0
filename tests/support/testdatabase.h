#pragma once

// A fresh account database on the test MariaDB server.
#include "app/config.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// A fresh database on the test MariaDB server (started by tools/run-tests.sh, found through the
// FEROLUX_TEST_DB_* variables), holding the five tables of the account database and nothing else.
// It is dropped again by the destructor.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();

    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    QString name() const { return m_name; }

    // The configuration that points the program at this database.
    FeroluxConfig config() const;

    // Runs one statement with bound values on the seeding connection (not the program's own).
    bool exec(const QString& statement, const QVariantList& values = {});
    // Empties all five tables.
    bool clear();

    // Seeding shortcuts.
    bool addAccount(const QString& machineIds, const QString& key = QStringLiteral("KEY"),
        const QString& getPath = QString(), const QString& postPath = QString(),
        const QString& backfillPath = QString(), const QString& supportLink = QStringLiteral("support.example"));
    bool setUpdate(const QString& version, const QString& path);
    bool addBroadcast(const QString& message);
    bool addContracts(const QString& exchange, const QStringList& symbols); // one multi-row insert

private:
    QString m_connection;
    QString m_name;
    QString m_error;
    bool m_ready = false;
};
