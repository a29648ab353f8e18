#pragma once
// The plug-in's exported C interface: the entry point and the compatibility query beside it. The
// host loads the library by its module name (kCommunicationHistoryModuleName) from its plug-in
// directory, looks both functions up by their plain names, calls the query first and the entry
// only when the answer matches its own build (PluginAbi.h), once, on one thread, before anything
// else reaches the plug-in.
#include "CommunicationHistoryService/PluginAbi.h"
#include "MivoExport.h"
#include "ServicesFramework/UnifiedFactory.h"

#include <memory>

/// The file name a host loads; the plug-in is installed under this name in the plug-in directory.
inline constexpr char kCommunicationHistoryModuleName[] = "libCommunicationHistoryService.so";
/// The plain names of the two exported functions.
inline constexpr char kCommunicationHistoryEntryName[] = "InjectCommunicationHistoryService";
inline constexpr char kCommunicationHistoryAbiQueryName[] = "CommunicationHistoryPluginAbiQuery";

/// Creates the communication-history service and the call-history feature set and registers both
/// in the factory under id 1400. An empty factory is logged and ignored.
extern "C" MIVO_EXPORT void InjectCommunicationHistoryService(std::shared_ptr<MivoUnified::UnifiedFactory> factory);

/// What the plug-in was built with (see PluginAbi.h). Any thread, any time after loading; never
/// empty. Takes and returns only C types, so a host may call it before it trusts the plug-in.
extern "C" MIVO_EXPORT const CommunicationHistoryPluginAbi* CommunicationHistoryPluginAbiQuery();

/// The entry point's and the query's types, as a host holds them after looking them up.
using InjectCommunicationHistoryServiceFunction = void (*)(std::shared_ptr<MivoUnified::UnifiedFactory>);
using CommunicationHistoryPluginAbiQueryFunction = const CommunicationHistoryPluginAbi* (*)();
