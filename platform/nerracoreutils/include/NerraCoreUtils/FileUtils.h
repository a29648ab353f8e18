#pragma once
// File-name and directory helpers for the per-user history files.
//
// getHistoryDirectory() and getHistoryFileName() read the process's current HistoryLocation
// (NerraCoreUtils/HistoryLocation.h: the host's root, else the environment's default), the folder
// that holds the history files and that a reset of user data removes. Every path returned is
// absolute. All functions may be called from any thread.
#include "MivoExport.h"

#include <string>

namespace NerraCoreUtils {

class MIVO_EXPORT FileUtils {
public:
    /// Turns any text into one safe file-name component: ASCII letters folded to lower case,
    /// every byte outside [a-z0-9_-] percent-escaped, never "." or "..", at most 200 bytes (a
    /// longer name is cut and ends in a hash of the whole). Empty text gives an empty result.
    static std::string escapeFileName(const std::string& name);

    /// The history file for an escaped user name; always a file directly inside
    /// getHistoryDirectory(), whatever the text (it is escaped again if needed).
    static std::string getHistoryFileName(const std::string& escapedName);

    /// The absolute history directory (need not exist yet).
    static std::string getHistoryDirectory();

    /// Sets the history root (an absolute or relative path; made absolute); empty text restores
    /// the default. The same as HistoryLocation::useRoot.
    static void setHistoryRoot(const std::string& root);

    /// Creates the parent directory of the path, with its parents, each made 0700 whatever the
    /// umask; folders already there (also through links) are left as they are. True when it
    /// exists afterwards.
    static bool createParentDirectory(const std::string& path);

    /// True when the path names a directory (a symbolic link is not followed).
    static bool isDirectory(const std::string& path);

    /// Deletes the directory tree without ever following a symbolic link: links inside are
    /// removed, their targets never touched; a top directory that is itself a link is refused.
    /// True when the tree is gone.
    static bool removeDirectory(const std::string& path);
};

} // namespace NerraCoreUtils
