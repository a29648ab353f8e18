// The watch of a history file on inotify, with a period to fall back on.
#include "FileChangeWatch.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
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

FileChangeWatch::FileChangeWatch(std::string path, Changed changed, std::chrono::milliseconds delay,
                                 std::chrono::milliseconds fallbackPeriod)
    : m_path(std::move(path)), m_directory(std::filesystem::path(m_path).parent_path().string()),
      m_name(std::filesystem::path(m_path).filename().string()), m_changed(std::move(changed)), m_delay(delay),
      m_fallbackPeriod(fallbackPeriod) {}

FileChangeWatch::~FileChangeWatch() { stop(); }

void FileChangeWatch::start() {
    if (m_thread.joinable()) {
        return;
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        return;  // no way to stop a thread: the store goes without the watch (its calls still look)
    }
    // Without inotify the thread falls back on its period.
    m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

void FileChangeWatch::stop() {
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    for (int* descriptor : {&m_inotify, &m_wake}) {
        if (*descriptor >= 0) {
            ::close(*descriptor);
            *descriptor = -1;
        }
    }
    m_watch = -1;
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

FileChangeWatch::Wake FileChangeWatch::waitFor(int descriptor, std::chrono::milliseconds wait) {
    std::array<pollfd, 2> descriptors{pollfd{m_wake, POLLIN, 0}, pollfd{descriptor, POLLIN, 0}};
    const nfds_t count = descriptor >= 0 ? 2 : 1;
    for (;;) {
        const int result = ::poll(descriptors.data(), count, static_cast<int>(wait.count()));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if ((descriptors[0].revents & POLLIN) != 0) {
            return Wake::Stop;
        }
        return result > 0 ? Wake::Event : Wake::Timeout;
    }
}

void FileChangeWatch::run() {
    bool first = true;
    for (;;) {
        if (m_watch < 0 && arm() && !first) {
            // Whatever happened while there was no watch is looked at once.
            m_changed();
        }
        first = false;
        const bool watching = m_watch >= 0;
        const auto woken = waitFor(watching ? m_inotify : -1, m_fallbackPeriod);
        if (woken == Wake::Stop) {
            return;
        }
        if (watching && woken == Wake::Timeout) {
            // The kernel tells of a removed directory only once nothing holds it any more: the
            // directory is looked at on each period as well.
            if (directoryIdentity() == m_watchedDirectory) {
                continue;
            }
            disarm();
        } else if (watching && !drain()) {
            continue;
        }
        // A commit touches the -wal several times, and several commits may follow: one look for all.
        if (waitFor(-1, m_delay) == Wake::Stop) {
            return;
        }
        if (m_watch >= 0) {
            (void)drain();
        }
        m_changed();
    }
}

} // namespace mivo::internal
