#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QSettings;
class QSqlQuery;
class QTimer;
class ConnectionProbe;
class amibrokerlivedata2;
class startupAnimation;
namespace AccountDatabase {
struct AccountRecord;
}

// The start-up controller of one cycle: the banner, the AmiBroker database folder, the main window, the
// daily restart, the user identifier and the account configuration. It lives for the whole cycle, since
// its timers keep calling its slots, but it owns none of the objects it creates: the cycle does.
class authDialog : public QDialog {
    Q_OBJECT
public:
    explicit authDialog(QWidget* parent = nullptr);
    ~authDialog() override;

    // The start-up routine: everything from the banner to the account configuration. May end the process.
    void startUp();

    startupAnimation* startupSplash = nullptr;
    amibrokerlivedata2* mainWindow = nullptr;
    QTimer* restartTimer = nullptr;
    QTimer* connectionCheckTimer = nullptr;
    QSqlQuery* accountQuery = nullptr;
    QString userIdentifier;
    QStringList defaultSymbols;
    QStringList defaultExchanges;
    QStringList daysbox;
    QString broadcastMessage;
    QString oneDayBackfillUrl;

public slots:
    void checkIfAlreadyExists();
    void checkConnection();
    void backfillAtStartup(int days);
    void restart();

private:
    void prepareDatabaseFolder();
    void settleUserIdentifier(QSettings& store);
    void writeFirstRunValues(QSettings& store);
    void tellNotRegistered();
    // Everything after the update decision: the account's addresses to the main window, the window shown, the
    // live feed and the start-up backfill. Runs at once when no update is due, or after an update that was
    // not installed.
    void configureAccount(const AccountDatabase::AccountRecord& record);
    void logAccount(const AccountDatabase::AccountRecord& record); // the hosts and paths, never the key
    // Tells an update script waiting for this version that its main window is shown.
    void markGoodStart();

    QString m_updateNotice; // why the offered update was not installed, for the main window's Messages
    ConnectionProbe* m_probe = nullptr; // the connectivity probe's attempt under way, if any
    int m_probeState = -1; // the last probe's outcome (1 reached, 0 not), -1 before the first
};
