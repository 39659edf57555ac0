#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// A line of an import file as the program's reader split it: where it begins and ends (at its LF) in the bytes
// written, and the offsets of its first commas. A line with commaCount -1 was not split.
struct ImportLine {
    static constexpr int maxCommas = 6;
    int begin = 0;
    int end = 0;
    int commaCount = 0;
    int commas[maxCommas] = {};
};

// The calls the program makes on AmiBroker. Paths are passed in native form. No call reports a result:
// when AmiBroker cannot be reached, or its automation object was never created, a call does nothing.
class BrokerAutomation {
public:
    virtual ~BrokerAutomation() = default;

    // Whether the automation object exists; without it no call reaches AmiBroker.
    virtual bool isConnected() const = 0;

    virtual void loadDatabase(const QString& folder) = 0; // LoadDatabase(folder)
    virtual void import(int type, const QString& file, const QString& formatFile) = 0; // Import(0,file,format)
    // The same for a file the program has just written with these bytes (LF line ends, before any text mode) and
    // these lines: a broker that reads the file itself may take them as they are instead.
    virtual void importWritten(int type, const QString& file, const QString& formatFile, const QByteArray& bytes,
        const std::vector<ImportLine>& lines)
    {
        Q_UNUSED(bytes)
        Q_UNUSED(lines)
        import(type, file, formatFile);
    }
    virtual void refreshAll() = 0; // RefreshAll()
    virtual void saveLayout(const QString& file) = 0; // SaveLayout(file)
    virtual void saveDatabase() = 0; // SaveDatabase()

    // Brings AmiBroker's window forward, if it has one.
    virtual void activateWindow() = 0;
    // Ends AmiBroker's processes and waits up to timeoutMs for that.
    virtual void quit(int timeoutMs) = 0;

    // Told when calls stop being carried out (reaching false, with the first call that failed and why) and when
    // they are again (reaching true, with how many failed meanwhile): once per change, never once per call, so
    // a broker that fails every live answer still tells only once.
    std::function<void(bool reaching, const QString& text)> reachChanged;

protected:
    // Each implementation says of each call whether it was carried out.
    void noteCall(const char* call, bool made, const QString& why = QString())
    {
        if (!made) {
            if (m_failedCalls++ == 0 && reachChanged)
                reachChanged(false, QStringLiteral("%1 could not be made: %2").arg(QLatin1String(call), why));
        } else if (m_failedCalls > 0) {
            if (reachChanged)
                reachChanged(true,
                    QStringLiteral("AmiBroker carries out calls again (%1 made) after %2 that could not be made")
                        .arg(QLatin1String(call), QString::number(m_failedCalls)));
            m_failedCalls = 0;
        }
    }

private:
    qint64 m_failedCalls = 0;
};
