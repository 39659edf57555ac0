// The program's event log for the support desk: one line per event in the data root's logs folder.
#pragma once

#include <QString>

class QUrl;

namespace EventLog {

// Subjects: start, account, update, link, live, fill, backfill, eod, broker, settings, close, restart.
void info(const char* subject, const QString& text);
void warning(const char* subject, const QString& text);
void error(const char* subject, const QString& text);

// A URL fit for the log: the request key and any login removed.
QString url(const QUrl& address);
QString url(const QString& address);

} // namespace EventLog
