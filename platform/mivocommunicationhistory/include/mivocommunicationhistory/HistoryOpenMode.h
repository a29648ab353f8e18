#pragma once
// How a history file is opened, and what a caller can learn about why a store is not (or not
// fully) usable, without reading log lines.
namespace mivo {

enum class HistoryOpenMode {
    ReadWrite,  ///< the store of a running client: creates, migrates and writes the file
    ReadOnly,   ///< inspection: reads the file as it is and changes nothing on disk
};

/// Where a store stands after an attempt to open its file.
enum class HistoryOpenStatus {
    Open,         ///< readable and writable
    ReadOnly,     ///< readable only: opened for inspection, or the file is not writable now
    Missing,      ///< there is no file at the path (read-only opening creates none)
    Damaged,      ///< not a database, or it fails the integrity check
    Newer,        ///< written by a newer version of the store
    Foreign,      ///< an SQLite database of another program
    Link,         ///< a symbolic link, or something that is not a plain file, is at the path
    Unreadable,   ///< the file cannot be read (permissions)
    NoPlace,      ///< no file can be made at the path (no directory, or it cannot be written)
    Unavailable,  ///< busy, locked, an I/O error or a full disk: tried again later
    Closed,       ///< closed by uninitialize
    // Values are part of the library's ABI: a new status goes at the end.
    NotPrivate,   ///< the file, a side file or its folder is another user's, or writable by others
};

/// A short English name of the status ("open", "read-only", "missing", ...), for messages.
MIVO_EXPORT const char* describe(HistoryOpenStatus status);

} // namespace mivo
