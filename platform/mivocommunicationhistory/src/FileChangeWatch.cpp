// The watch of a history file on inotify, with a period to fall back on, on the store thread.
#include "FileChangeWatch.h"

#include "InotifyInstances.h"

#include <sys/stat.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace mivo::internal {
namespace {

constexpr std::uint32_t kWatchedEvents = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

FileChangeWatch::FileChangeWatch(NotificationQueue& queue, std::string path, Look look,
                                 std::chrono::milliseconds delay, std::chrono::milliseconds fallbackPeriod)
    : m_queue(queue), m_path(std::move(path)), m_directory(std::filesystem::path(m_path).parent_path().string()),
      m_name(std::filesystem::path(m_path).filename().string()), m_look(std::move(look)), m_delay(delay),
      m_fallbackPeriod(fallbackPeriod), m_settleTimer(queue.addTimer([this] { settled(); })),
      m_periodTimer(queue.addTimer([this] { period(); })) {}

FileChangeWatch::~FileChangeWatch() {
    disarm();
    inotify_instances::give(m_inotify);
}

void FileChangeWatch::start() {
    // Without inotify (or without a way to wait on it) the period alone stands in for the watch.
    m_inotify = inotify_instances::take();
    if (m_inotify >= 0) {
        // Armed before the queue may run readable(): registering orders the two.
        (void)arm();
        if (!m_queue.watchDescriptor(m_inotify, [this] { readable(); })) {
            disarm();
            inotify_instances::give(m_inotify);
            m_inotify = -1;
        }
    }
    (void)m_queue.arm(m_periodTimer, m_fallbackPeriod);
}

void FileChangeWatch::readable() {
    if (drain()) {
        // A commit touches the -wal several times, and several commits may follow: one look for
        // all, armed by the first (the timer is armed already for the later ones).
        (void)m_queue.arm(m_settleTimer, m_delay);
    }
}

void FileChangeWatch::settled() {
    if (m_watch >= 0) {
        (void)drain();
    }
    if (m_watch < 0) {
        (void)arm();
    }
    lookNow();
}

void FileChangeWatch::period() {
    (void)m_queue.arm(m_periodTimer, m_fallbackPeriod);
    if (m_watch >= 0) {
        // The kernel tells of a removed directory only once nothing holds it any more: the
        // directory is looked at on each period as well.
        if (directoryIdentity() == m_watchedDirectory) {
            return;
        }
        disarm();
    }
    // Without a watch: whatever happened is looked at once per period, and once more as soon as
    // the directory can be watched again.
    (void)arm();
    lookNow();
}

void FileChangeWatch::lookAgainLater() {
    (void)m_queue.arm(m_settleTimer, m_delay);
}

void FileChangeWatch::lookNow() const {
    const Look look = m_look;
    look();
}

bool FileChangeWatch::arm() {
    if (m_inotify < 0 || m_directory.empty()) {
        return false;
    }
    m_watch = ::inotify_add_watch(m_inotify, m_directory.c_str(), kWatchedEvents);
    m_watchedDirectory = directoryIdentity();
    return m_watch >= 0;
}

std::pair<unsigned long long, unsigned long long> FileChangeWatch::directoryIdentity() const {
    struct stat status {};
    if (::stat(m_directory.c_str(), &status) != 0) {
        return {0, 0};
    }
    return {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
}

void FileChangeWatch::disarm() {
    if (m_watch >= 0) {
        (void)::inotify_rm_watch(m_inotify, m_watch);
        m_watch = -1;
    }
}

bool FileChangeWatch::drain() {
    bool relevant = false;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t length = ::read(m_inotify, buffer.data(), buffer.size());
        if (length <= 0) {
            return relevant;
        }
        for (ssize_t offset = 0; offset < length;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            const char* name = buffer.data() + offset + sizeof(inotify_event);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            // An event of a watch removed earlier (this one's, or one before it on a kept instance).
            if ((event.mask & IN_Q_OVERFLOW) == 0 && event.wd != m_watch) {
                continue;
            }
            if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) != 0) {
                // The directory went (a reset, a move) or events were lost: look, and watch anew.
                if ((event.mask & IN_Q_OVERFLOW) == 0) {
                    disarm();
                }
                relevant = true;
                continue;
            }
            if (event.len == 0) {
                continue;
            }
            const std::string_view changed(name);
            if (changed == m_name || changed == m_name + "-wal") {
                relevant = true;
            }
        }
    }
}

} // namespace mivo::internal
