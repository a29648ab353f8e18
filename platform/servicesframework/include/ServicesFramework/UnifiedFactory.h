#pragma once
// The framework's object registry handed to plug-ins: the two dispatchers, the service registry
// and the feature-set registry. Typed lookups fall back, once per type, to a loader the host may
// set. Any thread may use the factory.
#include "MivoExport.h"
#include "objectmodel/UnifiedService.h"
#include "ServicesFramework/FeatureSet.h"
#include "ServicesFramework/TaskDispatcher.h"
#include "ServicesFramework/TypeMap.h"
#include "support/PlainMutex.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace MivoUnified {

class MIVO_EXPORT UnifiedFactory : public std::enable_shared_from_this<UnifiedFactory> {
public:
    using ServiceLoader = std::function<std::shared_ptr<UnifiedService>(const std::string& typeName)>;
    using FeatureSetLoader = std::function<std::shared_ptr<FeatureSet>(const std::string& typeName)>;

    UnifiedFactory(std::shared_ptr<ServicesDispatcher> servicesDispatcher,
                   std::shared_ptr<Processing::TaskDispatcher> backgroundDispatcher);
    virtual ~UnifiedFactory();

    std::shared_ptr<ServicesDispatcher> getServicesDispatcher() const;
    /// May be empty.
    std::shared_ptr<Processing::TaskDispatcher> getBackgroundDispatcher() const;

    TypeMap<UnifiedService>& getServiceRegistry() { return m_services; }
    TypeMap<FeatureSet>& getFeatureSetRegistry() { return m_featureSets; }

    /// The registered service of interface T; when none is registered and T was not asked for
    /// before, the service that loadService gives for T's name. May be empty.
    template <class T>
    std::shared_ptr<T> getService() {
        const std::string name = TypeMap<UnifiedService>::getItemTypeName<T>();
        if (auto found = std::dynamic_pointer_cast<T>(m_services.getItem(name))) {
            return found;
        }
        if (!firstRequest(name, Registry::Services)) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<T>(loadService(name));
    }

    /// As getService, for the feature-set registry and loadFeatureSet.
    template <class T>
    std::shared_ptr<T> getFeatureSet() {
        const std::string name = TypeMap<FeatureSet>::getItemTypeName<T>();
        if (auto found = std::dynamic_pointer_cast<T>(m_featureSets.getItem(name))) {
            return found;
        }
        if (!firstRequest(name, Registry::FeatureSets)) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<T>(loadFeatureSet(name));
    }

    /// Asks the loader (if any) for the service of that type name and registers what it gives.
    virtual std::shared_ptr<UnifiedService> loadService(const std::string& typeName);
    virtual std::shared_ptr<FeatureSet> loadFeatureSet(const std::string& typeName);

    void setServiceLoader(ServiceLoader loader);
    void setFeatureSetLoader(FeatureSetLoader loader);

private:
    enum class Registry { Services, FeatureSets };
    bool firstRequest(const std::string& name, Registry registry) EXCLUDES(m_loaderLock);

    std::shared_ptr<ServicesDispatcher> m_servicesDispatcher;
    std::shared_ptr<Processing::TaskDispatcher> m_backgroundDispatcher;
    TypeMap<UnifiedService> m_services;
    TypeMap<FeatureSet> m_featureSets;

    mivo::PlainMutex m_loaderLock;
    std::set<std::string> m_askedServices GUARDED_BY(m_loaderLock);
    std::set<std::string> m_askedFeatureSets GUARDED_BY(m_loaderLock);
    ServiceLoader m_serviceLoader GUARDED_BY(m_loaderLock);
    FeatureSetLoader m_featureSetLoader GUARDED_BY(m_loaderLock);
};

} // namespace MivoUnified
