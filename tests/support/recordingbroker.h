#pragma once

// A broker that only records the calls it is given.
#include "platform/brokerautomation.h"

#include <QStringList>

// A broker that only writes down the calls it receives, in the journal's wording: for window tests that
// look at what AmiBroker was asked, without a stand-in's store.
class RecordingBroker : public BrokerAutomation {
public:
    // connected false: a broker whose automation object could not be created (it still records the calls).
    explicit RecordingBroker(QStringList* calls, bool connected = true)
        : m_calls(calls)
        , m_connected(connected)
    { }
    bool isConnected() const override { return m_connected; }
    void loadDatabase(const QString& folder) override { record(QStringLiteral("LoadDatabase(%1)").arg(folder)); }
    void import(int type, const QString& file, const QString& formatFile) override
    {
        record(QStringLiteral("Import(%1,%2,%3)").arg(type).arg(file, formatFile));
    }
    void refreshAll() override { record(QStringLiteral("RefreshAll()")); }
    void saveLayout(const QString& file) override { record(QStringLiteral("SaveLayout(%1)").arg(file)); }
    void saveDatabase() override { record(QStringLiteral("SaveDatabase()")); }
    void activateWindow() override { record(QStringLiteral("Activate()")); }
    void quit(int timeoutMs) override { record(QStringLiteral("Quit(%1)").arg(timeoutMs)); }

private:
    void record(const QString& call)
    {
        if (m_calls)
            m_calls->append(call);
    }
    QStringList* m_calls;
    bool m_connected;
};
