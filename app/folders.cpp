// Emptying a folder without ever reaching outside it, and the one remover that deletes what was set aside.
#include "app/folders.h"

#include "platform/platform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Folders {

namespace {

constexpr QDir::Filters everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

// A folder whose path grows past this many characters is moved up to the top of the tree being removed before
// it is entered: whatever the depth and the names, no path handed to the system comes near its limit.
constexpr int deepPathChars = 1024;

QString cleaned(const QString& path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

// A symbolic link, or a Windows junction (which Qt does not count among symbolic links but which leads into
// another folder all the same).
bool isLink(const QFileInfo& info) { return info.isSymLink() || info.isJunction(); }

// The link itself: unlink on POSIX; a Windows link to a folder (or a junction) goes with rmdir, which never
// enters its target.
bool removeLink(const QString& path) { return QFile::remove(path) || QDir().rmdir(path); }

bool allow(const QString& path, QFile::Permissions wanted)
{
    const QFile::Permissions now = QFileInfo(path).permissions();
    return (now & wanted) == wanted || QFile::setPermissions(path, now | wanted);
}

bool removeFile(const QString& path)
{
    return QFile::remove(path) || (allow(path, QFile::WriteUser) && QFile::remove(path));
}

bool removeFolder(const QString& path)
{
    return QDir().rmdir(path) || (allow(path, QFile::WriteUser) && QDir().rmdir(path));
}

// Moves a deep folder to the top of the tree, under a name of its own there; where that fails it stays put.
QString shallow(const QString& top, const QString& path, int& moved)
{
    if (path.size() <= deepPathChars)
        return path;
    for (int tries = 0; tries < 100; ++tries) {
        const QString target = top + QStringLiteral("/.deep-%1").arg(++moved);
        if (!QFileInfo::exists(target) && QDir().rename(path, target))
            return target;
    }
    return path;
}

// Deletes the paths handed to it, one at a time and each once, on a thread that lives as long as the program.
class Remover {
public:
    static Remover& instance()
    {
        // Never destroyed: the thread may still be deleting when the program ends, and what it leaves is swept
        // at the next emptying.
        static Remover* remover = new Remover;
        return *remover;
    }

    void add(const QStringList& paths)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const QString& path : paths) {
            const QString clean = cleaned(path);
            if (clean != m_current && std::find(m_queue.begin(), m_queue.end(), clean) == m_queue.end())
                m_queue.push_back(clean);
        }
        m_changed.notify_all();
    }

    QStringList pending()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        QStringList paths;
        if (!m_current.isEmpty())
            paths << m_current;
        for (const QString& path : m_queue)
            paths << path;
        return paths;
    }

    void waitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_current.isEmpty() && (m_queue.empty() || m_held); });
    }

    void hold(bool held)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_held = held;
        m_changed.notify_all();
    }

private:
    Remover()
    {
        QThread* thread = QThread::create([this] { work(); });
        thread->start(QThread::LowPriority);
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_held && !m_queue.empty(); });
            m_current = m_queue.front();
            m_queue.pop_front();
            const QString path = m_current;
            lock.unlock();
            if (!removeTree(path))
                qWarning("Could not remove all of %s; it is tried again at the next emptying", qUtf8Printable(path));
            lock.lock();
            m_current.clear();
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QString> m_queue;
    QString m_current;
    bool m_held = false;
};

// The number that makes each aside name unique.
QString asideNumber() { return QString::number(QRandomGenerator::global()->generate64(), 16); }

// Whether the entry name is one emptyFolder() gives this folder's aside folders: the prefix as plain text (a
// name may hold "*", "?" or "["), in letter case as the file system tells names apart, then the number alone (a
// folder "Backfill.removing-1" has aside folders of its own).
bool isAsideName(const QString& name, const QString& prefix, Qt::CaseSensitivity cs)
{
    static const QString hexDigits = QStringLiteral("0123456789abcdef");
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 16 || !name.startsWith(prefix, cs))
        return false;
    for (int i = prefix.size(); i < name.size(); ++i) {
        if (!hexDigits.contains(name.at(i), cs))
            return false;
    }
    return true;
}

QStringList leftovers(const QString& folder)
{
    const QString parent = QFileInfo(folder).path();
    const QString prefix = QFileInfo(asidePrefix(folder)).fileName();
    const Qt::CaseSensitivity cs = Platform::fileNameCase(parent);
    QStringList paths;
    QDirIterator it(parent, everything);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isAsideName(it.fileName(), prefix, cs))
            paths << path;
    }
    return paths;
}

// When the folder itself cannot move (on Windows a file held open in it keeps it in place), its entries go
// aside one by one; an entry that cannot move either is removed where it is.
bool moveContentAside(const QString& folder, const QString& aside)
{
    const bool made = QDir().mkdir(aside);
    bool ok = true;
    for (const QString& name : QDir(folder).entryList(everything)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!(made && QDir().rename(path, aside + QLatin1Char('/') + name)))
            ok = removeTree(path) && ok;
    }
    return ok;
}

} // namespace

bool removeTree(const QString& path)
{
    const QString top = cleaned(path);
    const QFileInfo info(top);
    if (isLink(info))
        return removeLink(top);
    if (!info.exists())
        return true;
    if (!info.isDir())
        return removeFile(top);

    // Depth first without recursion, and no folder held open while its subfolders are deleted: a chain of
    // thousands of folders costs neither stack nor file handles. A folder comes back to the top of the stack
    // once everything pushed after it is gone, and is then removed itself.
    struct Pending {
        QString path;
        bool entered;
    };
    std::vector<Pending> stack { { top, false } };
    int moved = 0;
    bool ok = true;
    while (!stack.empty()) {
        if (stack.back().entered) {
            ok = removeFolder(stack.back().path) && ok;
            stack.pop_back();
            continue;
        }
        stack.back().entered = true;
        const QString folder = stack.back().path;
        allow(folder, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        for (const QFileInfo& entry : QDir(folder).entryInfoList(everything)) {
            const QString entryPath = entry.filePath();
            if (isLink(entry))
                ok = removeLink(entryPath) && ok;
            else if (entry.isDir())
                stack.push_back({ shallow(top, entryPath, moved), false });
            else
                ok = removeFile(entryPath) && ok;
        }
    }
    return ok;
}

QStringList removalsPending() { return Remover::instance().pending(); }

void waitForRemovals() { Remover::instance().waitIdle(); }

void holdRemovals(bool held) { Remover::instance().hold(held); }

qint64 bytesIn(const QString& path, const std::atomic<bool>* stop)
{
    qint64 bytes = 0;
    QDirIterator it(
        cleaned(path), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (!(stop && *stop) && it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

struct SizeProbe::State {
    QString path;
    Walk walk;
    std::atomic<qint64> bytes { 0 };
    std::atomic<bool> walking { false };
    std::atomic<bool> stop { false };
    std::thread thread; // the walk under way, or the last one, ended and not yet joined
};

SizeProbe::SizeProbe(const QString& path, Walk walk)
    : m_state(std::make_unique<State>())
{
    m_state->path = cleaned(path);
    m_state->walk = walk ? std::move(walk)
                         : [](const QString& folder, const std::atomic<bool>& stop) { return bytesIn(folder, &stop); };
}

SizeProbe::~SizeProbe()
{
    m_state->stop = true;
    if (m_state->thread.joinable())
        m_state->thread.join();
}

qint64 SizeProbe::latest()
{
    State& state = *m_state;
    const qint64 bytes = state.bytes;
    if (!state.walking.exchange(true)) {
        // The walk before has told its figure; its thread has nothing left to do but end.
        if (state.thread.joinable())
            state.thread.join();
        state.thread = std::thread([&state] {
            state.bytes = state.walk(state.path, state.stop);
            state.walking = false;
        });
    }
    return bytes;
}

QString asidePrefix(const QString& path)
{
    const QFileInfo info(cleaned(path));
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".removing-");
}

bool emptyFolder(const QString& path)
{
    const QString folder = cleaned(path);
    if (folder.isEmpty() || QFileInfo(folder).fileName().isEmpty() || QDir(folder).isRoot())
        return false;
    QStringList doomed = leftovers(folder);

    const QFileInfo info(folder);
    bool ok = true;
    if (isLink(info) || (info.exists() && !info.isDir())) {
        ok = isLink(info) ? removeLink(folder) : removeFile(folder);
    } else if (info.isDir() && !QDir(folder).isEmpty(everything)) {
        const QString aside = asidePrefix(folder) + asideNumber();
        if (!QDir().rename(folder, aside))
            ok = moveContentAside(folder, aside);
        if (QFileInfo::exists(aside))
            doomed << aside;
    }
    if (!doomed.isEmpty())
        Remover::instance().add(doomed);
    return ok && QDir().mkpath(folder);
}

} // namespace Folders
