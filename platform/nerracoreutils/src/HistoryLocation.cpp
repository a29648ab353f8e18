// The process's history root: the host's setting, else the environment's default, read at each
// use so that a host that changes its setting (or the environment) is followed at once.
#include "NerraCoreUtils/HistoryLocation.h"

#include "CoreUtilsLog.h"
#include "PathText.h"
#include "support/PlainMutex.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace NerraCoreUtils {
namespace {

constexpr char kHistoryFolder[] = "history";
constexpr char kHistoryFileSuffix[] = ".sqlite";
constexpr char kDefaultRootFolder[] = "communication-history";

// The root set by the host. Never destroyed, so that calls made while the process exits still work.
struct RootSetting {
    mivo::PlainMutex mutex;
    std::string root GUARDED_BY(mutex);  ///< empty while the default applies
};

RootSetting& rootSetting() {
    static RootSetting* setting = new RootSetting;
    return *setting;
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    MIVO_LOG(internal::kCoreUtilsLog, MIVO_LOG_ERROR, internal::FileUtilsScope::function<"getHistoryDirectory">,
             "No home directory known; the history root is made under the current directory");
    return internal::absoluteWithoutTrailingSeparator(".");
}

std::string defaultRoot() {
    if (const char* root = std::getenv("MIVO_HISTORY_ROOT"); root != nullptr && *root != '\0') {
        return internal::absoluteWithoutTrailingSeparator(root);
    }
    // A relative XDG_DATA_HOME is not valid and is ignored, as for every XDG variable.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base = dataHome != nullptr && *dataHome == '/' ? std::string(dataHome)
                                                               : homeDirectory() + "/.local/share";
    return internal::absoluteWithoutTrailingSeparator(base + "/" + kDefaultRootFolder);
}

} // namespace

HistoryLocation::HistoryLocation(std::string root) : m_root(std::move(root)) {}

HistoryLocation HistoryLocation::current() {
    {
        RootSetting& setting = rootSetting();
        mivo::PlainLock guard(setting.mutex);
        if (!setting.root.empty()) {
            return HistoryLocation(setting.root);
        }
    }
    return HistoryLocation(defaultRoot());
}

void HistoryLocation::useRoot(const std::string& root) {
    std::string absolute = root.empty() ? std::string() : internal::absoluteWithoutTrailingSeparator(root);
    RootSetting& setting = rootSetting();
    mivo::PlainLock guard(setting.mutex);
    setting.root = std::move(absolute);
}

std::string HistoryLocation::directory() const {
    return m_root == "/" ? m_root + kHistoryFolder : m_root + "/" + kHistoryFolder;
}

std::string HistoryLocation::fileOf(const std::string& component) const {
    return directory() + "/" + component + kHistoryFileSuffix;
}

} // namespace NerraCoreUtils
