#pragma once

#include "platform/brokerautomation.h"

#include <QString>
#include <QVariantList>

struct IDispatch;

// AmiBroker's COM automation server ("Broker.Application"), driven through IDispatch by method name.
// Created and used on the main thread. When the object cannot be created every call does nothing.
class ComBroker : public BrokerAutomation {
public:
    ComBroker();
    ~ComBroker() override;
    ComBroker(const ComBroker&) = delete;
    ComBroker& operator=(const ComBroker&) = delete;

    void loadDatabase(const QString& folder) override;
    void import(int type, const QString& file, const QString& formatFile) override;
    void refreshAll() override;
    void saveLayout(const QString& file) override;
    void saveDatabase() override;
    void activateWindow() override;
    void quit(int timeoutMs) override;

    bool isConnected() const override { return m_dispatch != nullptr; }

private:
    // Calls a method with int and string arguments, in order; the result is not read.
    void call(const wchar_t* method, const QVariantList& arguments);

    IDispatch* m_dispatch = nullptr;
    bool m_comInitialized = false;
};
