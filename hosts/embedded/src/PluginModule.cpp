// The check of the plug-in file, dlopen of it, lookup of its two functions and the check of its answer.
#include "EmbeddedHost/PluginModule.h"

#include "ElfObjectCheck.h"

#include <dlfcn.h>

#include <cstddef>

#include <filesystem>
#include <system_error>

namespace MivoUnified {
namespace {

std::string lastLoaderError(const char* fallback) {
    // dlerror() gives null when no error is pending. The text is returned as a string of its own,
    // since a later loader call may overwrite the loader's buffer.
    const char* reason = dlerror();
    return reason ? reason : fallback;
}

std::string describe(std::uint32_t abiVersion, const char* cxxRuntime) {
    return "interface version " + std::to_string(abiVersion) + " with " + (cxxRuntime ? cxxRuntime : "no C++ runtime named");
}

} // namespace

// Empty when the plug-in suits this host: same interface version and same C++ runtime name.
// Otherwise it describes both sides in a string that holds copies, so it can outlive the module.
std::string pluginAbiMismatch(const CommunicationHistoryPluginAbi* abi) {
    const std::string ours = describe(kCommunicationHistoryPluginAbiVersion, communicationHistoryCxxRuntime());
    // The fields up to cxxRuntime are there in every answer a plug-in has ever given.
    constexpr std::size_t kFirstAnswer = offsetof(CommunicationHistoryPluginAbi, version);
    // `size` says how much of the structure the plug-in filled in, so it is checked before the
    // other fields are read.
    if (abi == nullptr || abi->size < kFirstAnswer) {
        return "it gave no usable answer to its compatibility query, this host for " + ours;
    }
    const char* runtime = abi->cxxRuntime;
    // The runtime names are compared by content, as host and module each have their own copy of
    // the text. Null is ruled out first because a std::string cannot be built from it.
    if (abi->abiVersion == kCommunicationHistoryPluginAbiVersion && runtime != nullptr &&
        std::string(runtime) == communicationHistoryCxxRuntime()) {
        return {};
    }
    // An older, shorter answer ends before `version`, so that field is read only when the stated
    // size covers the whole structure.
    const bool hasVersion = abi->size >= sizeof(CommunicationHistoryPluginAbi) && abi->version != nullptr;
    return "it was built for " + describe(abi->abiVersion, runtime) +
           (hasVersion ? std::string(" (version ") + abi->version + ")" : std::string()) + ", this host for " + ours;
}

// `entry` is set only when every check has passed, so callers test it for success and find the
// reason in `error` otherwise.
PluginModule loadPluginModule(const std::string& directory) {
    PluginModule plugin;
    plugin.path = (std::filesystem::path(directory) / kCommunicationHistoryModuleName).string();
    if (auto problem = internal::elfObjectProblem(plugin.path); !problem.empty()) {
        plugin.error = "cannot load the plug-in " + plugin.path + ": " + problem;
        return plugin;
    }
    // RTLD_NOW makes an unresolved symbol fail here with a reason instead of at a later call;
    // RTLD_LOCAL keeps the module's symbols out of the lookup for libraries loaded afterwards.
    void* handle = dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        plugin.error = "cannot load the plug-in " + plugin.path + ": " + lastLoaderError("unknown reason");
        return plugin;
    }
    const auto refuse = [&](std::string why) {
        plugin.error = std::move(why);
        // The answer lies in the module's own memory, so the pointer must not survive the dlclose
        // below.
        plugin.abi = nullptr;
        // Nothing of the module has been used but its answer, so it can go again.
        dlclose(handle);
        return plugin;
    };
    // Clears any older error, so that the text read after a failed dlsym belongs to that lookup.
    dlerror();
    void* entry = dlsym(handle, kCommunicationHistoryEntryName);
    if (entry == nullptr) {
        return refuse("the plug-in " + plugin.path + " has no entry point " + kCommunicationHistoryEntryName + ": " +
                      lastLoaderError("the symbol is null"));
    }
    void* query = dlsym(handle, kCommunicationHistoryAbiQueryName);
    if (query == nullptr) {
        return refuse("the plug-in " + plugin.path + " has no compatibility query " + kCommunicationHistoryAbiQueryName +
                      " (it is older than this host, or not this plug-in): " + lastLoaderError("the symbol is null"));
    }
    // The query runs before the entry function is handed out, so a module built for another
    // interface never gets the factory.
    plugin.abi = reinterpret_cast<CommunicationHistoryPluginAbiQueryFunction>(query)();
    if (auto mismatch = pluginAbiMismatch(plugin.abi); !mismatch.empty()) {
        return refuse("the plug-in " + plugin.path + " does not suit this host: " + mismatch);
    }
    plugin.entry = reinterpret_cast<InjectCommunicationHistoryServiceFunction>(entry);
    // The module stays loaded on this path, as `entry` and `abi` point into it.
    return plugin;
}

std::string defaultPluginDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&defaultPluginDirectory), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::error_code error;
    // Resolves symbolic links, so the plug-in directory is looked for beside the real file and not
    // beside a link to it. The error_code form reports failure without throwing; the empty result
    // makes EmbeddedHost::open() use the current directory.
    auto library = std::filesystem::canonical(info.dli_fname, error);
    if (error) {
        return {};
    }
    return (library.parent_path() / CHS_PLUGIN_SUBDIR).string();
}

} // namespace MivoUnified
