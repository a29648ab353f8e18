#pragma once
// Loading the plug-in as the client's host does: by its module name from a plug-in directory,
// then its one entry point by its plain name. Main thread, before anything else runs.
#include "ServicesFramework/UnifiedFactory.h"

#include <memory>
#include <string>

namespace console {

struct PluginLibrary {
    using Entry = void (*)(std::shared_ptr<MivoUnified::UnifiedFactory>);

    static constexpr char kModuleName[] = "libCommunicationHistoryService.so";
    static constexpr char kEntryName[] = "InjectCommunicationHistoryService";

    /// The file that was tried.
    std::string path;
    /// Null when loading failed.
    Entry entry = nullptr;
    /// Why loading failed, naming the path; empty on success.
    std::string error;
};

/// Loads the module from the directory. The library stays loaded for the life of the process:
/// objects it made (tasks, the control blocks of weak references that platform libraries keep)
/// may be released after the host has let go of everything it holds.
[[nodiscard]] PluginLibrary loadPlugin(const std::string& directory);

/// "../lib" beside the running binary, made absolute; "." when the binary's location is unknown.
[[nodiscard]] std::string defaultPluginDirectory();

} // namespace console
