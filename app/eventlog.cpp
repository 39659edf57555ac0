// The program's event log: scrubbing, the bounded queue and the writer thread with its rotating file.
#include "app/eventlog.h"

#include "platform/platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace EventLog {

QString url(const QUrl& address)
{
    QUrl shown = address.adjusted(QUrl::RemoveUserInfo);
    QUrlQuery query(shown);
    query.removeAllQueryItems(QStringLiteral("hash"));
    shown.setQuery(query);
    return shown.toString();
}

QString url(const QString& address) { return url(QUrl(address)); }

namespace {

const QString removed = QStringLiteral("<removed>");
// An event longer than this is cut: a line stays readable and a single event never fills a file.
constexpr int mostTextChars = 4000;

struct Secrets {
    QMutex mutex;
    QStringList texts; // longest first
    QRegularExpression renderings; // every rendering of every text, in the same order
    QString databaseUser; // taken out where quoted or before an @
};

// Never destroyed, as the writer below: Qt's messages reach the handler until the very end of the process.
Secrets& secrets()
{
    static Secrets* instance = new Secrets;
    return *instance;
}

// The digits of a value in hexadecimal, each letter in either case.
QString hexPattern(uint value, int digits)
{
    QString out;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        const uint digit = (value >> shift) & 0xf;
        if (digit < 10)
            out += QChar(u'0' + digit);
        else
            out += QLatin1Char('[') + QChar(u'A' + digit - 10) + QChar(u'a' + digit - 10) + QLatin1Char(']');
    }
    return out;
}

// Every way a URL, a query, a form or a quoted or JSON text may write the character: as itself, percent-encoded
// (its UTF-8 bytes, or its Latin-1 byte; the % itself encoded again where a URL stands in another one's query),
// as a JSON \u escape, and the escapes of quoted texts.
QString renderingsOf(uint codePoint)
{
    const QString c = QString::fromUcs4(&codePoint, 1);
    QStringList forms { QRegularExpression::escape(c) };
    QString percent;
    for (const char byte : c.toUtf8())
        percent += QStringLiteral("%(?:25)?") + hexPattern(uchar(byte), 2);
    forms << percent;
    if (codePoint >= 0x80 && codePoint < 0x100)
        forms << QStringLiteral("%(?:25)?") + hexPattern(codePoint, 2);
    QString json;
    for (const QChar unit : c)
        json += QStringLiteral("\\\\u") + hexPattern(unit.unicode(), 4);
    forms << json;
    switch (codePoint) {
    case ' ':
        forms << QStringLiteral("\\+");
        break;
    case '"':
        forms << QStringLiteral("\\\\\"") << QStringLiteral("\"\"");
        break;
    case '\'':
        forms << QStringLiteral("\\\\'") << QStringLiteral("''");
        break;
    case '\\':
        forms << QStringLiteral("\\\\\\\\");
        break;
    case '/':
        forms << QStringLiteral("\\\\/");
        break;
    case '\b':
        forms << QStringLiteral("\\\\b");
        break;
    case '\f':
        forms << QStringLiteral("\\\\f");
        break;
    case '\n':
        forms << QStringLiteral("\\\\n");
        break;
    case '\r':
        forms << QStringLiteral("\\\\r");
        break;
    case '\t':
        forms << QStringLiteral("\\\\t");
        break;
    default:
        break;
    }
    return QStringLiteral("(?:") + forms.join(QLatin1Char('|')) + QLatin1Char(')');
}

QString renderingsOf(const QString& secret)
{
    QString pattern;
    for (const uint codePoint : secret.toUcs4())
        pattern += renderingsOf(codePoint);
    return pattern;
}

// The request key's value after "hash=" (or "hash:", or "hash%3D" in a query inside another one): a quoted value
// to its closing quote, whatever it holds; any other up to the next &, white space or quote. Every quantifier here
// stops at the first character it cannot take, so one pass over the text is enough.
const QRegularExpression& requestKey()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:\\b|(?<=%[0-9a-f]{2}))(hash(?:\\\\?[\"'])?\\s*(?:[=:]|%3d)\\s*)"
                       "(?:(\\\\?[\"'])(?:(?!\\2)(?:[^\\\\]|\\\\.))*(\\2?)|[^\\s&\"'<>]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

void addSecretLocked(Secrets& s, const QString& secret)
{
    if (secret.isEmpty() || s.texts.contains(secret))
        return;
    s.texts << secret;
    // Longer first, so that a secret inside another one never leaves the rest of the longer one behind.
    std::stable_sort(
        s.texts.begin(), s.texts.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList patterns;
    for (const QString& text : qAsConst(s.texts))
        patterns << renderingsOf(text);
    // Compiled at its first use, outside the lock: nothing here can raise a message that comes back for the lock.
    s.renderings = QRegularExpression(patterns.join(QLatin1Char('|')));
}

} // namespace

void addSecret(const QString& secret)
{
    Secrets& s = secrets();
    QMutexLocker lock(&s.mutex);
    addSecretLocked(s, secret);
}

void setDatabaseLogin(const QString& user, const QString& password)
{
    addSecret(password);
    Secrets& s = secrets();
    QMutexLocker lock(&s.mutex);
    s.databaseUser = user;
}

QString scrub(const QString& text)
{
    QString out = text;
    // The request key as a query, a form or a quoted text names it, whatever the key's value.
    if (out.contains(QLatin1String("hash"), Qt::CaseInsensitive)) {
        QString kept;
        int from = 0;
        for (auto it = requestKey().globalMatch(out); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            kept += out.midRef(from, m.capturedStart() - from) + m.capturedRef(1) + m.capturedRef(2) + removed
                + m.capturedRef(3);
            from = m.capturedEnd();
        }
        if (from > 0)
            out = kept + out.midRef(from);
    }
    if (out.contains(QLatin1Char('@'))) {
        // A scheme is only looked for where a run of its characters begins, so that no run is read twice.
        static const QRegularExpression userInfo(QStringLiteral("(?<![a-z0-9+.-])([a-z][a-z0-9+.-]*+://)[^/@\\s]*+@"),
            QRegularExpression::CaseInsensitiveOption);
        out.replace(userInfo, QStringLiteral("\\1"));
    }
    if (out.contains(QLatin1String("-----BEGIN"))) {
        static const QRegularExpression keyBlock(QStringLiteral("-----BEGIN [A-Z ]+-----.*?(-----END [A-Z ]+-----|$)"),
            QRegularExpression::DotMatchesEverythingOption);
        out.replace(keyBlock, removed);
    }
    Secrets& s = secrets();
    QMutexLocker lock(&s.mutex);
    const QRegularExpression renderings = s.renderings;
    const QString user = s.databaseUser;
    const bool anySecret = !s.texts.isEmpty();
    lock.unlock();
    if (anySecret)
        out.replace(renderings, removed);
    if (!user.isEmpty() && out.contains(user)) {
        for (const QChar quote : { QLatin1Char('\''), QLatin1Char('"'), QLatin1Char('`') })
            out.replace(quote + user + quote, quote + removed + quote);
        out.replace(user + QLatin1Char('@'), removed + QLatin1Char('@'));
    }
    return out;
}

namespace {

enum class Level { Info, Warning, Error };

const char* levelName(Level level)
{
    switch (level) {
    case Level::Warning:
        return "warning";
    case Level::Error:
        return "error";
    case Level::Info:
        break;
    }
    return "info";
}

struct Event {
    qint64 msSinceEpoch;
    Level level;
    const char* subject; // a literal
    QString text;
};

// The local time with its offset from UTC, to the millisecond: 2026-12-19T09:41:07.215+05:30.
QByteArray timeStamp(qint64 msSinceEpoch)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::LocalTime);
    const int offset = local.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1() + (offset < 0 ? '-' : '+')
        + QByteArray::number(minutes / 60).rightJustified(2, '0') + ':'
        + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

QByteArray lineOf(const Event& event)
{
    QString text = event.text.left(mostTextChars);
    // One event, one line, whatever the text brings.
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return timeStamp(event.msSinceEpoch) + ' ' + QByteArray(levelName(event.level)).leftJustified(7, ' ') + ' '
        + QByteArray(event.subject).leftJustified(8, ' ') + ' ' + text.toUtf8() + '\n';
}

// Whether the code runs on the writer's thread, which must never wait for the writer.
thread_local bool onWriterThread = false;

class Writer {
public:
    bool start(const QString& folder, const Limits& limits)
    {
        notifier(); // made here, on the starting thread, never first on the writer's
        std::lock_guard<std::mutex> life(m_lifeMutex);
        if (m_thread.joinable())
            return m_on;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_folder = QDir::cleanPath(folder);
            m_limits = limits;
            m_limits.keptFiles = qMax(0, m_limits.keptFiles);
            m_limits.queuedEvents = qMax(1, m_limits.queuedEvents);
        }
        // Without the lock: what Qt says while the file is opened may come back to push().
        QString why;
        const bool opened = openFile(why);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!opened) {
            leaveOff(why);
            return false;
        }
        m_notice.clear();
        m_stopping = false;
        m_running = true;
        m_on = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        std::lock_guard<std::mutex> life(m_lifeMutex);
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (onWriterThread)
            return; // it cannot wait for itself: the thread ends once back in its loop, a later stop() joins it
        m_thread.join();
        m_on = false; // first: a warning from closing the file must not come back to the queue's lock
        m_file.close();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.clear();
            m_dropped = 0;
            m_writtenCount = m_queuedCount;
        }
        m_written.notify_all();
    }

    // Queues a text already scrubbed of secrets.
    void push(Level level, const char* subject, const QString& scrubbed)
    {
        if (!m_on.load(std::memory_order_relaxed))
            return;
        Event event { QDateTime::currentMSecsSinceEpoch(), level, subject, scrubbed };
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_on || m_stopping)
                return;
            if (int(m_queue.size()) >= m_limits.queuedEvents) {
                ++m_dropped;
                return;
            }
            m_queue.push_back(std::move(event));
            ++m_queuedCount;
        }
        m_wake.notify_one();
    }

    void flush()
    {
        if (onWriterThread)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        const quint64 target = m_queuedCount;
        m_written.wait(lock, [&] { return !m_on || !m_running || m_writtenCount >= target; });
    }

    void hold(bool held)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = held;
        }
        m_wake.notify_all();
    }

    bool isOn() const { return m_on; }

    QString notice()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notice;
    }

private:
    QString filePath(int number) const
    {
        const QString base = m_folder + QLatin1Char('/') + fileName;
        return number == 0 ? base : base + QLatin1Char('.') + QString::number(number);
    }

    bool openFile(QString& why)
    {
        const QFileInfo folderInfo(m_folder);
        if (folderInfo.exists() && !folderInfo.isDir()) {
            why = QStringLiteral("a file stands where the folder should be");
            return false;
        }
        if (!QDir().mkpath(m_folder)) {
            why = QStringLiteral("the folder cannot be made");
            return false;
        }
        if (!Platform::openPlainFile(m_file, filePath(0), false, why))
            return false;
        m_size = m_file.size();
        return true;
    }

    // The file taken away under the writer (the logs folder removed) is made again, folder and all, rather than
    // written on where nobody can read it; a link put in its place is refused as at the start.
    bool fileInPlace(QString& why)
    {
        const QFileInfo info(filePath(0));
        if (m_file.isOpen() && info.isFile() && !info.isSymbolicLink())
            return true;
        m_file.close();
        return openFile(why);
    }

    // Called with the lock held, or before the thread runs.
    void leaveOff(const QString& why)
    {
        m_on = false;
        m_running = false;
        m_queue.clear();
        m_dropped = 0;
        m_writtenCount = m_queuedCount; // nobody waits for what will never be written
        m_notice = QStringLiteral("The event log is off: %1 cannot be written (%2). Ferolux goes on without it.")
                       .arg(QDir::toNativeSeparators(m_folder), why);
    }

    QString writeFailure() const
    {
        // A full disk is the common case, and the file's own error text does not always name it.
        const QStorageInfo disk(m_folder);
        if (disk.isValid() && disk.bytesAvailable() == 0)
            return QStringLiteral("the disk is full");
        return m_file.errorString();
    }

    // Ends the writer's thread with the log off; why is empty when a write failed.
    void switchOff(QString why)
    {
        // Off before anything else: a message Qt raises while the reason is found or the file closed is then
        // dropped by push() instead of waiting for the lock below.
        m_on = false;
        if (why.isEmpty())
            why = writeFailure();
        m_file.close();
        QString notice;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            leaveOff(why);
            notice = m_notice;
        }
        m_written.notify_all();
        emit notifier()->switchedOff(notice);
    }

    bool rotate(QString& why)
    {
        m_file.close();
        bool moved = false;
        if (m_limits.keptFiles > 0) {
            QFile::remove(filePath(m_limits.keptFiles));
            for (int n = m_limits.keptFiles - 1; n >= 1; --n)
                QFile::rename(filePath(n), filePath(n + 1));
            // A file that cannot be moved aside is started again, so the folder never grows past its bound.
            moved = QFile::rename(filePath(0), filePath(1));
        }
        if (!Platform::openPlainFile(m_file, filePath(0), !moved, why))
            return false;
        m_size = m_file.size();
        return true;
    }

    bool writeLine(const QByteArray& line, QString& why)
    {
        if (m_size > 0 && m_size + line.size() > m_limits.fileBytes && !rotate(why))
            return false;
        if (m_file.write(line) != line.size())
            return false;
        m_size += line.size();
        return true;
    }

    void run()
    {
        onWriterThread = true;
        std::deque<Event> batch;
        for (;;) {
            qint64 dropped = 0;
            bool stopping = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || (!m_held && (!m_queue.empty() || m_dropped > 0)); });
                batch.swap(m_queue);
                dropped = m_dropped;
                m_dropped = 0;
                stopping = m_stopping;
            }
            QString why;
            bool ok = fileInPlace(why);
            for (auto event = batch.cbegin(); ok && event != batch.cend(); ++event)
                ok = writeLine(lineOf(*event), why);
            if (ok && dropped > 0) {
                const Event note { QDateTime::currentMSecsSinceEpoch(), Level::Warning, "log",
                    QStringLiteral("%1 events were dropped: they came faster than the log could write them")
                        .arg(dropped) };
                ok = writeLine(lineOf(note), why);
            }
            ok = ok && m_file.flush();
            const quint64 done = batch.size();
            batch.clear();
            if (!ok) {
                switchOff(why);
                return;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_writtenCount += done;
                if (stopping)
                    m_running = false;
            }
            m_written.notify_all();
            if (stopping)
                return;
        }
    }

    std::mutex m_lifeMutex; // start() and stop(), and with them m_thread
    std::thread m_thread;
    std::mutex m_mutex; // what follows, but for m_on (atomic) and what the writer's thread alone uses
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::atomic<bool> m_on { false };
    bool m_running = false; // the writer's thread is in its loop
    bool m_stopping = false;
    bool m_held = false;
    std::deque<Event> m_queue;
    qint64 m_dropped = 0;
    quint64 m_queuedCount = 0;
    quint64 m_writtenCount = 0;
    QString m_folder;
    QString m_notice;
    Limits m_limits;
    // The writer thread's alone while it runs; start() and stop() use them only while it does not.
    QFile m_file;
    qint64 m_size = 0;
};

Writer& writer()
{
    static Writer* instance = new Writer;
    return *instance;
}

} // namespace

namespace {

void push(Level level, const char* subject, const QString& text)
{
    // Nothing to scrub while the log is off.
    Writer& w = writer();
    if (w.isOn())
        w.push(level, subject, scrub(text));
}

} // namespace

void info(const char* subject, const QString& text) { push(Level::Info, subject, text); }
void warning(const char* subject, const QString& text) { push(Level::Warning, subject, text); }
void error(const char* subject, const QString& text) { push(Level::Error, subject, text); }

QString lastRunNotice(const QString& folder)
{
    // The tail of the newest file that holds a line; a file just moved aside leaves the next one empty.
    constexpr qint64 tailBytes = 64 * 1024;
    QByteArray tail;
    for (const QString& name : QStringList { fileName, fileName + QStringLiteral(".1") }) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.seek(qMax<qint64>(0, file.size() - tailBytes));
        tail = file.readAll();
        if (!tail.trimmed().isEmpty())
            break;
    }
    static const QRegularExpression line(QStringLiteral("^(\\S+) (?:info|warning|error) +(\\S+) +(.*)$"));
    QRegularExpressionMatch last;
    QString began;
    for (const QString& text : QString::fromUtf8(tail).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        last = m;
        // A run's cycles each log their start; the run began with its first.
        if (m.captured(2) == QLatin1String("start") && m.captured(3).startsWith(QLatin1String("Ferolux "))
            && (began.isEmpty() || m.captured(3).contains(QLatin1String(", cycle 1,"))))
            began = m.captured(1);
    }
    if (!last.hasMatch()
        || (last.captured(2) == QLatin1String("close") && last.captured(3).startsWith(QLatin1String("the program "))))
        return QString();
    return QStringLiteral("The last run%1 ended without closing (killed or crashed) at %2 or soon after; its last "
                          "line: %3 %4")
        .arg(began.isEmpty() ? QString() : QStringLiteral(" (started %1)").arg(began), last.captured(1),
            last.captured(2), last.captured(3).left(160));
}

bool start(const QString& folder, const Limits& limits) { return writer().start(folder, limits); }
void stop() { writer().stop(); }
void flush() { writer().flush(); }
bool isOn() { return writer().isOn(); }
QString offNotice() { return writer().notice(); }
void holdWriter(bool held) { writer().hold(held); }

Notifier* notifier()
{
    // Never destroyed, as the writer: its thread may still tell of a switch-off while the process ends.
    static Notifier* instance = new Notifier;
    return instance;
}

namespace {

QtMessageHandler previousHandler = nullptr;
thread_local bool inHandler = false;

void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message raised while one is being logged (the scrubbing's or the queue's own) is only handed on.
    if (inHandler) {
        previousHandler(type, context, message);
        return;
    }
    inHandler = true;
    // The console gets no more than the log: a URL in a network warning carries the request key.
    const QString shown = scrub(message);
    if (type == QtWarningMsg)
        writer().push(Level::Warning, "qt", shown);
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        writer().push(Level::Error, "qt", shown);
    if (type == QtFatalMsg)
        flush(); // at once on the writer's own thread, which cannot wait for itself
    inHandler = false;
    previousHandler(type, context, shown);
}

} // namespace

void installMessageHandler()
{
    if (previousHandler)
        return;
    previousHandler = qInstallMessageHandler(logQtMessage);
}

} // namespace EventLog
