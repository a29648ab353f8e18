#pragma once
// What a host and the plug-in compare before the host hands the plug-in its factory. The entry
// point takes a std::shared_ptr and the plug-in registers C++ objects whose virtual tables the
// host calls, so both sides must agree on two things the loader cannot check:
//
//   1. the interfaces between them (entry, registered interfaces, published object model):
//      kCommunicationHistoryPluginAbiVersion, raised whenever one of them changes;
//   2. the C++ standard library and the build settings that change the layout of its types
//      (std::string, std::shared_ptr, the containers): its ABI flavour and libstdc++'s debug mode,
//      composed by communicationHistoryCxxRuntime() in this header in each of them.
//
// The plug-in answers through CommunicationHistoryPluginAbiQuery (declared beside the entry
// point), which returns only C types, so that the question itself is safe between any two builds.
#include <cstdint>

/// Raised whenever the entry point, the interfaces the plug-in registers or the published object
/// model change in a way an already built host would call wrongly.
inline constexpr std::uint32_t kCommunicationHistoryPluginAbiVersion = 1;

/// The plug-in's answer; plain C data, owned by the plug-in and valid while it is loaded.
struct CommunicationHistoryPluginAbi {
    /// sizeof(CommunicationHistoryPluginAbi) as the plug-in was built: later fields are read only
    /// when it is large enough.
    std::uint32_t size;
    /// kCommunicationHistoryPluginAbiVersion as the plug-in was built.
    std::uint32_t abiVersion;
    /// communicationHistoryCxxRuntime() as the plug-in was built.
    const char* cxxRuntime;
    /// The project version of the plug-in ("0.1.0"), for messages only.
    const char* version;
};

/// The C++ standard library this translation unit is compiled against and the ABI flavour that
/// decides its types' layout, e.g. "libstdc++ (cxx11 ABI)". Two builds can share std types across
/// the entry point only when these texts are equal.
constexpr const char* communicationHistoryCxxRuntime() {
#if defined(_LIBCPP_VERSION)
#define CHS_ABI_TEXT(value) #value
#define CHS_ABI_NUMBER(value) CHS_ABI_TEXT(value)
    return "libc++ (ABI " CHS_ABI_NUMBER(_LIBCPP_ABI_VERSION) ")";
#undef CHS_ABI_NUMBER
#undef CHS_ABI_TEXT
#elif defined(__GLIBCXX__)
// Debug mode swaps the containers for checked ones of another layout; assertions alone
// (_GLIBCXX_ASSERTIONS) change no layout and are not named.
#if defined(_GLIBCXX_DEBUG)
#define CHS_GLIBCXX_MODE ", debug mode"
#else
#define CHS_GLIBCXX_MODE ""
#endif
#if defined(_GLIBCXX_USE_CXX11_ABI) && _GLIBCXX_USE_CXX11_ABI
    return "libstdc++ (cxx11 ABI" CHS_GLIBCXX_MODE ")";
#else
    return "libstdc++ (pre-cxx11 ABI" CHS_GLIBCXX_MODE ")";
#endif
#undef CHS_GLIBCXX_MODE
#else
    return "unknown C++ runtime";
#endif
}
