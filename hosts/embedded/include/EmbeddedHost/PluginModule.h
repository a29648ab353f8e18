#pragma once
// Loading the plug-in as a client's host does: by its module name from a plug-in directory with
// dlopen, then its compatibility query and its entry point by their plain names. The answer of the
// query is checked against this build before the entry may be called (see
// CommunicationHistoryService/PluginAbi.h). The host's thread, before anything else reaches the
// plug-in.
#include "CommunicationHistoryService/InjectCommunicationHistoryService.h"
#include "MivoExport.h"

#include <string>

namespace MivoUnified {

/// A plug-in found, loaded and checked, or why not.
struct MIVO_EXPORT PluginModule {
    /// The file that was tried.
    std::string path;
    /// Null unless the module loaded, has both functions and answered as this build expects.
    InjectCommunicationHistoryServiceFunction entry = nullptr;
    /// The plug-in's answer; null when it could not be asked.
    const CommunicationHistoryPluginAbi* abi = nullptr;
    /// Why the plug-in was refused, naming the path; empty on success.
    std::string error;
};

/// Loads kCommunicationHistoryModuleName from `directory` and checks it. A refused module is
/// unloaded again; one accepted stays loaded for the life of the process, because objects it made
/// (tasks, the control blocks of weak references that the platform libraries keep) may be
/// released after the host has let go of everything it holds.
[[nodiscard]] MIVO_EXPORT PluginModule loadPluginModule(const std::string& directory);

/// Empty when the answer matches this build (interface version and C++ runtime); else what differs.
[[nodiscard]] MIVO_EXPORT std::string pluginAbiMismatch(const CommunicationHistoryPluginAbi* abi);

/// The plug-in directory of this installation: "communication-history/plugins" beside the library
/// that holds this function (the installed libdir, or lib/ of a build tree, which has the same
/// layout). Empty when the library's own location cannot be found.
[[nodiscard]] MIVO_EXPORT std::string defaultPluginDirectory();

} // namespace MivoUnified
