#pragma once
// The plug-in's one exported entry point. The host loads the library by its module name, looks
// this function up by its plain name and calls it once, on one thread, before anything else
// reaches the plug-in.
#include "MivoExport.h"
#include "ServicesFramework/UnifiedFactory.h"

#include <memory>

/// Creates the communication-history service and the call-history feature set and registers both
/// in the factory under id 1400. An empty factory is logged and ignored.
extern "C" MIVO_EXPORT void InjectCommunicationHistoryService(std::shared_ptr<MivoUnified::UnifiedFactory> factory);
