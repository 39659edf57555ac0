#pragma once

#include "platform/brokerautomation.h"

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// Stands in for AmiBroker where there is none. It carries out the calls for real on a small quote store and
// keeps a journal of every call it receives, one line per call as the call reads ("Import(0,<file>,<format>)").
//
// The quote store is the SQLite file "quotes.db" in the database folder, table
//   quotes(ticker TEXT, date TEXT "yyyy-MM-dd", time TEXT "HH:mm:ss" or "" for a day bar,
//          open, high, low, close, volume, openint REAL), primary key (ticker, date, time).
// It runs in WAL mode, so a second process may read it while the program runs; every import is one
// committed transaction, and SaveDatabase() checkpoints the log into the database file.
class StandInBroker : public BrokerAutomation {
public:
    // journalPath empty: journalFile() at the moment of each call.
    explicit StandInBroker(const QString& journalPath = QString());
    ~StandInBroker() override;
    StandInBroker(const StandInBroker&) = delete;
    StandInBroker& operator=(const StandInBroker&) = delete;

    bool isConnected() const override { return true; }
    void loadDatabase(const QString& folder) override;
    void import(int type, const QString& file, const QString& formatFile) override;
    void refreshAll() override;
    void saveLayout(const QString& file) override;
    void saveDatabase() override;
    void activateWindow() override;
    void quit(int timeoutMs) override;

    // The open quote store, empty when no database is loaded.
    QString databaseFile() const { return m_databaseFile; }
    static QString quoteStoreName() { return QStringLiteral("quotes.db"); }
    // "broker-calls.log" in the data root.
    static QString journalFile();

private:
    void journal(const QString& call);
    void closeDatabase();

    QString m_journalPath;
    QString m_databaseFile;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr; // the import's statement, prepared once per database
};
