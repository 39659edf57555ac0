#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

// Folder upkeep that must never reach outside the folder it is given.
namespace Folders {

// Empties the folder and leaves it there, empty (creating it when missing), whatever the spelling of the path
// (native or forward separators, a trailing one). A link inside it is removed, never followed; when the folder
// itself is a link, the link is replaced by a real, empty folder. A full folder is renamed aside at once and
// deleted by the remover, so a large or deep one costs the caller no more than a small one; the aside folders
// that earlier emptyings or an earlier run left are handed to the remover too. False when something could not
// be removed or the folder could not be made.
bool emptyFolder(const QString& path);

// Removes the entry and, for a folder, everything below it, however deep the tree or long its names: a link is
// removed and never followed, read-only entries are made writable first. False when something stays.
bool removeTree(const QString& path);

// The paths the remover is deleting or has still to delete, in its order.
QStringList removalsPending();
// Blocks until the remover has nothing left to delete.
void waitForRemovals();
// While held, the remover takes on no further path (the one it is deleting is finished).
void holdRemovals(bool held);

// The bytes of the files below the folder, links not followed: how far an unpack into it has come. Other
// writers on the same disk leave it alone, unlike the disk's free space. Once *stop is set the walk ends at the
// next entry, with the bytes counted so far.
qint64 bytesIn(const QString& path, const std::atomic<bool>* stop = nullptr);

// bytesIn() of one folder, measured on a thread of its own, one walk at a time, so that a caller on the event
// loop never waits for a walk of a large folder: latest() gives the last finished measurement (0 before the
// first) and starts the next walk when none is under way. The probe is used from one thread; its destruction
// stops the walk under way and waits for its thread, which takes at most the walk's look at one entry.
class SizeProbe {
public:
    // What a walk measures, ending early once stop is set; bytesIn() unless a test gives another.
    using Walk = std::function<qint64(const QString& path, const std::atomic<bool>& stop)>;

    explicit SizeProbe(const QString& path, Walk walk = {});
    ~SizeProbe();
    SizeProbe(const SizeProbe&) = delete;
    SizeProbe& operator=(const SizeProbe&) = delete;

    qint64 latest();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The start of the name a full folder is renamed to while it is being deleted, a hexadecimal number after it;
// folders so named that a program left when it ended meanwhile are deleted at the next emptyFolder() of the
// same folder.
QString asidePrefix(const QString& path);

} // namespace Folders
