// The factory: its dispatchers and the once-per-type loader fallback of the typed lookups.
#include "ServicesFramework/UnifiedFactory.h"

#include "FrameworkInternal.h"
#include "support/PlainMutex.h"

#include <exception>
#include <utility>

namespace {
using LogScope = mivo::logging::LogScope<"MivoUnified::UnifiedFactory">;
} // namespace

namespace MivoUnified {

namespace {

/// Calls a host loader, keeping a throw inside: a lookup ends empty rather than failing its caller.
template <class Loader>
auto callLoader(const Loader& loader, const std::string& typeName, const char* function) -> decltype(loader(typeName)) {
    // Filled only by a throw. A loader that returns normally, even with null, leaves from inside
    // the try and logs nothing.
    std::string failure;
    try {
        return loader(typeName);
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        // A thrown value not derived from std::exception, such as an int, has no what() to report.
        failure = "unknown exception";
    }
    MIVO_LOG(internal::kFrameworkLog, MIVO_LOG_ERROR, function,
             "Loader for " + typeName + " threw: " + failure);
    return nullptr;
}

} // namespace

UnifiedFactory::UnifiedFactory(std::shared_ptr<ServicesDispatcher> servicesDispatcher,
                               std::shared_ptr<Processing::TaskDispatcher> backgroundDispatcher)
    : m_servicesDispatcher(std::move(servicesDispatcher)), m_backgroundDispatcher(std::move(backgroundDispatcher)) {}

UnifiedFactory::~UnifiedFactory() = default;

std::shared_ptr<ServicesDispatcher> UnifiedFactory::getServicesDispatcher() const {
    return m_servicesDispatcher;
}

std::shared_ptr<Processing::TaskDispatcher> UnifiedFactory::getBackgroundDispatcher() const {
    return m_backgroundDispatcher;
}

std::shared_ptr<UnifiedService> UnifiedFactory::loadService(const std::string& typeName) {
    ServiceLoader loader;
    {
        mivo::PlainLock guard(m_loaderLock);
        // The loader is called on a copy, after the lock is released, because it may itself come
        // back to this factory, and firstRequest and the setters take the same lock.
        loader = m_serviceLoader;
    }
    if (!loader) {
        return nullptr;
    }
    std::shared_ptr<UnifiedService> service = callLoader(loader, typeName, LogScope::function<"loadService">);
    if (service) {
        // Only a real object is registered, under the name that was asked for; a null result or a
        // throw leaves the registry as it was.
        m_services.addItemByName(typeName, service);
    }
    return service;
}

// Works as loadService does, with its own loader and registry but the same lock.
std::shared_ptr<FeatureSet> UnifiedFactory::loadFeatureSet(const std::string& typeName) {
    FeatureSetLoader loader;
    {
        mivo::PlainLock guard(m_loaderLock);
        loader = m_featureSetLoader;
    }
    if (!loader) {
        return nullptr;
    }
    std::shared_ptr<FeatureSet> featureSet =
        callLoader(loader, typeName, LogScope::function<"loadFeatureSet">);
    if (featureSet) {
        m_featureSets.addItemByName(typeName, featureSet);
    }
    return featureSet;
}

void UnifiedFactory::setServiceLoader(ServiceLoader loader) {
    mivo::PlainLock guard(m_loaderLock);
    // Names already noted by firstRequest stay noted, so a new loader does not make them count as
    // first requests again.
    m_serviceLoader = std::move(loader);
}

void UnifiedFactory::setFeatureSetLoader(FeatureSetLoader loader) {
    mivo::PlainLock guard(m_loaderLock);
    m_featureSetLoader = std::move(loader);
}

bool UnifiedFactory::firstRequest(const std::string& name, Registry registry) {
    mivo::PlainLock guard(m_loaderLock);
    auto& asked = registry == Registry::Services ? m_askedServices : m_askedFeatureSets;
    // Test and mark are one step under the lock: if two threads ask for the same new name, exactly
    // one gets true. Services and feature sets are noted apart, so a name used in one is still new
    // in the other.
    return asked.insert(name).second;
}

} // namespace MivoUnified
