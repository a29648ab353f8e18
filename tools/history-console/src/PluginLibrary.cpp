// dlopen of the plug-in module and lookup of its entry point.
#include "PluginLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace console {

PluginLibrary loadPlugin(const std::string& directory) {
    PluginLibrary plugin;
    plugin.path = (std::filesystem::path(directory) / PluginLibrary::kModuleName).string();
    // RTLD_NOW binds every function the module needs during this call, so an unresolved one fails
    // here with a reason instead of at its first use. RTLD_LOCAL keeps the module's symbols out of
    // the lookups of libraries loaded later.
    void* handle = dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        plugin.error = "cannot load the plug-in " + plugin.path + ": " + (reason ? reason : "unknown reason");
        return plugin;
    }
    // Drops any older error, so that the text read after a failed dlsym belongs to that lookup.
    dlerror();
    void* symbol = dlsym(handle, PluginLibrary::kEntryName);
    if (symbol == nullptr) {
        const char* reason = dlerror();
        plugin.error = "the plug-in " + plugin.path + " has no entry point " + PluginLibrary::kEntryName + ": " +
                       (reason ? reason : "the symbol is null");
        dlclose(handle);
        return plugin;
    }
    plugin.entry = reinterpret_cast<PluginLibrary::Entry>(symbol);
    return plugin;
}

std::string defaultPluginDirectory() {
    std::error_code error;
    const auto binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return ".";
    }
    // The first parent drops the file name, the second its directory: /opt/app/bin/tool gives
    // /opt/app/lib.
    return (binary.parent_path().parent_path() / "lib").string();
}

} // namespace console
