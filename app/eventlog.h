// The program's event log for the support desk: one line per event in the data root's logs folder.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

class QUrl;

namespace EventLog {

// Subjects: start, account, update, link, live, fill, backfill, eod, broker, settings, close, restart; the log's
// own lines and Qt's warnings come as log and qt.
void info(const char* subject, const QString& text);
void warning(const char* subject, const QString& text);
void error(const char* subject, const QString& text);

// A URL fit for the log: the request key and any login removed.
QString url(const QUrl& address);
QString url(const QString& address);

// The text as it may reach the log: the request key of any query, form or quoted text (its whole value), the login
// of any URL, key blocks and every secret made known below taken out. Every event's text goes through it before it
// is queued; it takes time in proportion to the text's length.
QString scrub(const QString& text);

// Secrets that the texts of events and Qt's messages may carry: each is taken out wherever it stands, in whatever
// rendering a URL, a query, a form or a quoted or JSON text gives it (every character as itself, percent-encoded
// once or twice, or escaped). The database user name is taken out where an error text quotes it (MySQL's
// "user 'name'@'host'") or names it before an @.
void addSecret(const QString& secret);
void setDatabaseLogin(const QString& user, const QString& password);

// The writer, kept for the whole process across the start-up cycles. The file is <folder>/ferolux.log; past
// fileBytes it becomes ferolux.log.1 (the older ones move up to .<keptFiles>, the oldest is dropped). Events are
// queued and written by a thread of the writer's own; a caller never waits for the disk. Past queuedEvents
// waiting, events are dropped and counted, and the count is written once the writer has caught up.
struct Limits {
    qint64 fileBytes = qint64(2) << 20;
    int keptFiles = 5;
    int queuedEvents = 4096;
};
inline const QString fileName = QStringLiteral("ferolux.log");

// Starts writing into the folder, made when missing. False, and the log left off until the next start after a
// stop, when the folder or the file cannot be written, or when something other than a plain file (a link, a pipe)
// stands in the file's place; offNotice() then says so. A second start while the writer runs changes nothing.
// A folder or file taken away while the writer runs is made again at the next event; when that cannot be done
// the log switches itself off and says why (Notifier).
bool start(const QString& folder, const Limits& limits = Limits());
// Writes out everything queued and ends the writer; events after it are not kept.
void stop();
// Returns once everything queued before the call is on disk, or the log is off. On the writer's own thread (a
// message Qt raises while the writer writes) it returns at once: the writer cannot wait for itself.
void flush();
bool isOn();
// The Messages line for the user when the log had to be left off; empty while it runs or before a start.
QString offNotice();

// What the log in the folder knows of the run of the program before this one, read before this run writes into
// it: empty when that run closed (its last line is the program's end, subject "close") or there was none; else one
// line that says it ended without closing, when its last line was written and when it had started.
QString lastRunNotice(const QString& folder);

// For tests: holds the writer before its next batch, as a disk that stalls would, until it is released. Events
// queue up to their bound meanwhile; flush() waits for the release, stop() does not.
void holdWriter(bool held);

// Tells when the writer has to leave the log off after it had started (a full disk, the folder taken away and not
// to be made again, a link put in the file's place). The signal comes from the writer's thread. The object is
// made by the first start and, like the writer, never destroyed.
class Notifier : public QObject {
    Q_OBJECT
signals:
    void switchedOff(const QString& notice);
};
Notifier* notifier();

// Writes Qt's warnings and critical messages to the log (scrubbed) and hands every message on to the handler
// that was installed before.
void installMessageHandler();

} // namespace EventLog
