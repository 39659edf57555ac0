#pragma once

#include <QString>

// The calls the program makes on AmiBroker. Paths are passed in native form. No call reports a result:
// when AmiBroker cannot be reached, or its automation object was never created, a call does nothing.
class BrokerAutomation {
public:
    virtual ~BrokerAutomation() = default;

    // Whether the automation object exists; without it no call reaches AmiBroker.
    virtual bool isConnected() const = 0;

    virtual void loadDatabase(const QString& folder) = 0; // LoadDatabase(folder)
    virtual void import(int type, const QString& file, const QString& formatFile) = 0; // Import(0,file,format)
    virtual void refreshAll() = 0; // RefreshAll()
    virtual void saveLayout(const QString& file) = 0; // SaveLayout(file)
    virtual void saveDatabase() = 0; // SaveDatabase()

    // Brings AmiBroker's window forward, if it has one.
    virtual void activateWindow() = 0;
    // Ends AmiBroker's processes and waits up to timeoutMs for that.
    virtual void quit(int timeoutMs) = 0;
};
