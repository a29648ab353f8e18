#pragma once
// Where the product keeps its history files: a root folder, the "history" folder inside it (the
// folder a reset of user data removes), and one "<escaped user>.sqlite" file per user there.
//
// The root is the host's setting (useRoot), else the environment variable MIVO_HISTORY_ROOT, else
// "$XDG_DATA_HOME/communication-history" (XDG_DATA_HOME defaulting to "$HOME/.local/share"). The
// process has one current location; FileUtils::getHistoryDirectory and
// FileUtils::getHistoryFileName read it. Every path is absolute. All functions may be called from
// any thread.
#include "MivoExport.h"

#include <string>

namespace NerraCoreUtils {

class MIVO_EXPORT HistoryLocation {
public:
    /// The location in use now: under the host's root, else under the environment's default.
    static HistoryLocation current();

    /// Makes the root (an absolute or relative path; made absolute) the process's history root,
    /// for every later current(). Empty text gives the default back.
    static void useRoot(const std::string& root);

    /// The absolute root, without a trailing separator (need not exist yet).
    const std::string& root() const { return m_root; }

    /// The history directory inside the root.
    std::string directory() const;

    /// The history file of a user whose name already is one safe path component
    /// (FileUtils::escapeFileName makes one).
    std::string fileOf(const std::string& component) const;

private:
    explicit HistoryLocation(std::string root);

    std::string m_root;
};

} // namespace NerraCoreUtils
