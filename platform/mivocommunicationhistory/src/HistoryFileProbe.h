#pragma once
// What the file system says about a history path before SQLite touches it: whether something is
// there and what (a plain file, a link, something else), whether it may be read and written, its
// first bytes, and which WAL companions lie beside it. Deciding from this first is what keeps a
// refused, read-only or inspected file free of side files and journal-mode changes. Any thread.
#include <array>
#include <cstdint>
#include <string>

namespace mivo::internal {

struct FileProbe {
    enum class Kind { Missing, File, Link, Other };

    Kind kind = Kind::Missing;
    bool readable = false;      ///< for this process (effective ids)
    bool writable = false;      ///< for this process; false on a read-only file system
    std::uint64_t size = 0;
    bool sqliteHeader = false;  ///< the first 16 bytes are SQLite's magic text
    bool walHeaderMode = false; ///< the header says the file is in WAL mode (bytes 18 and 19 are 2)
    bool walExists = false;
    std::uint64_t walSize = 0;
    bool shmExists = false;
    bool companionIsLink = false;        ///< -wal, -shm or -journal is a symbolic link
    bool companionNotWritable = false;   ///< -wal or -shm exists and cannot be written
};

/// Looks at the path and its -wal/-shm without following a link and without creating anything.
[[nodiscard]] FileProbe probeFile(const std::string& path);

/// Gives a -wal or -shm that the process owns but cannot write the main file's permission bits.
/// Such companions are what a read-only opening by an older version left behind; they would make
/// every later writable opening read-only. True when every companion is writable afterwards.
[[nodiscard]] bool repairCompanionPermissions(const std::string& path, std::string& error);

} // namespace mivo::internal
