#pragma once
// A light watch of one history file, so that a store hears soon of commits other processes make
// to it even while nobody calls the store. It has no thread of its own: it runs on the store's
// one thread (NotificationQueue), whose wait also polls its inotify descriptor. inotify tells of
// changes of the file, its -wal or its directory (the directory removed or moved); the first
// change of a burst arms a delayed task (the settle delay; later changes meanwhile add nothing),
// which then calls `look` once. A repeating delayed task, once per fallback period, stands in for
// the watch where there is none (no inotify, no directory yet, the directory removed): it calls
// `look` and tries to set the watch up again; with a watch, it checks that the directory is still
// the one watched. Both tasks follow the queue's clock.
//
//   store thread: inotify readable ── drain ── arm settle ─(delay)─► look()   (takes the store's lock)
//   store thread: every period ── no watch: arm again, look() │ watch: directory still the same?
//   manager's constructor: start()
//
// The store's own commits wake it as well; `look` then finds that nobody else committed, at the
// cost of one PRAGMA.
#include "NotificationQueue.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>

namespace mivo::internal {

class FileChangeWatch {
public:
    using Look = std::function<void()>;

    /// A watch on the thread of `queue`, which outlives it and has ended its thread (shutdown)
    /// before the watch goes.
    FileChangeWatch(NotificationQueue& queue, std::string path, Look look, std::chrono::milliseconds delay,
                    std::chrono::milliseconds fallbackPeriod);
    /// Closes the inotify descriptor.
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch&) = delete;
    FileChangeWatch& operator=(const FileChangeWatch&) = delete;

    /// Sets the watch up and arms the period; once, on the thread that made the watch, before any
    /// of its tasks can run.
    void start();
    /// Arms the settle task again: the look found the store busy (another thread's batch holds its
    /// lock) and looks once more after the settle delay instead of waiting. Store thread, from
    /// inside a look.
    void lookAgainLater();

private:
    /// Store thread: reads the pending events; arms the settle task when one concerns the file.
    void readable();
    /// Store thread (the settle task): reads what came meanwhile, watches again if needed, looks.
    void settled();
    /// Store thread (the repeating task): the fallback look and the check of the directory.
    void period();
    /// Watches the file's directory; false when that cannot be done now.
    bool arm();
    void disarm();
    /// Reads the pending inotify events; true when one concerns the file (or the watch ended).
    bool drain();
    /// The device and inode of the directory now ({0, 0}: none).
    [[nodiscard]] std::pair<unsigned long long, unsigned long long> directoryIdentity() const;
    /// Calls `look` from a copy: a look may let go of the last reference to the store, and with
    /// it of this watch, so nothing of the watch is touched after it.
    void lookNow() const;

    NotificationQueue& m_queue;
    const std::string m_path;
    const std::string m_directory;
    const std::string m_name;
    const Look m_look;
    const std::chrono::milliseconds m_delay;
    const std::chrono::milliseconds m_fallbackPeriod;
    const int m_settleTimer;  ///< its number in the queue
    const int m_periodTimer;  ///< its number in the queue
    // Set by start() before any task runs, then the store thread's alone.
    int m_inotify = -1;
    int m_watch = -1;
    std::pair<unsigned long long, unsigned long long> m_watchedDirectory{};
};

} // namespace mivo::internal
