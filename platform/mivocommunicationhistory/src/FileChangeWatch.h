#pragma once
// A light watch of one history file, so that a store hears soon of commits other processes make
// to it even while nobody calls the store. One thread per watch, between start() and stop(): it
// waits on inotify for changes of the file, its -wal or its directory (the directory removed or
// moved), lets the burst settle for a short delay, and then calls `changed` once. Without a watch
// (no inotify, no directory yet, the directory removed) it calls `changed` once per fallback
// period and tries to set the watch up again; with one, it checks once per period that the
// directory is still the one watched.
//
//   watch thread: inotify / period ── settle (delay) ── changed()   (takes the store's lock itself)
//   any thread:   start() / stop()
//
// The store's own commits wake it as well; `changed` then finds that nobody else committed, at
// the cost of one PRAGMA. `changed` must not call stop().
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace mivo::internal {

class FileChangeWatch {
public:
    using Changed = std::function<void()>;

    FileChangeWatch(std::string path, Changed changed, std::chrono::milliseconds delay,
                    std::chrono::milliseconds fallbackPeriod);
    /// Calls stop().
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch&) = delete;
    FileChangeWatch& operator=(const FileChangeWatch&) = delete;

    /// Starts the thread; nothing when it runs. Not to be called with stop() at the same time.
    void start();
    /// Ends the thread after a call of `changed` under way. Idempotent; not on the watch's thread.
    void stop();

private:
    void run();
    /// Watches the file's directory; false when that cannot be done now.
    bool arm();
    void disarm();
    /// Reads the pending inotify events; true when one concerns the file (or the watch ended).
    bool drain();
    enum class Wake { Event, Timeout, Stop };
    /// Waits up to `wait` for inotify (`descriptor`, -1: none) or the stop.
    Wake waitFor(int descriptor, std::chrono::milliseconds wait);
    /// The device and inode of the directory now ({0, 0}: none).
    [[nodiscard]] std::pair<unsigned long long, unsigned long long> directoryIdentity() const;

    const std::string m_path;
    const std::string m_directory;
    const std::string m_name;
    const Changed m_changed;
    const std::chrono::milliseconds m_delay;
    const std::chrono::milliseconds m_fallbackPeriod;
    // Made by start() before the thread runs and closed by stop() after it ended; read by the
    // thread only. m_watch is the thread's alone.
    int m_inotify = -1;
    int m_wake = -1;  ///< an eventfd written by stop()
    int m_watch = -1;
    std::pair<unsigned long long, unsigned long long> m_watchedDirectory{};  ///< the thread's alone
    std::thread m_thread;
};

} // namespace mivo::internal
