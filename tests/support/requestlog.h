#pragma once

// What a local test server was asked, written from its handler threads and read by the test.
#include <httplib.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

// One request as it arrived: the whole target, and the backfill service's symbol ("send") and day count ("d")
// when it has them. Their order is what a test reads; when they came depends on the machine.
struct SeenRequest {
    QString target;
    QString symbol;
    QString days;
};

class RequestLog {
public:
    void add(const httplib::Request& request)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.append({ QString::fromStdString(request.target), QString::fromStdString(request.get_param_value("send")),
            QString::fromStdString(request.get_param_value("d")) });
    }
    QList<SeenRequest> seen() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    int count() const { return seen().size(); }
    QStringList targets() const
    {
        QStringList list;
        for (const SeenRequest& s : seen())
            list << s.target;
        return list;
    }
    QStringList backfills() const // "SYMBOL d=N"
    {
        QStringList list;
        for (const SeenRequest& s : seen())
            list << s.symbol + QStringLiteral(" d=") + s.days;
        return list;
    }

private:
    mutable std::mutex m_mutex;
    QList<SeenRequest> m_seen;
};
