#pragma once
// Feature sets: what modules of the client offer each other, and the framework's control of them.
#include "MivoExport.h"

#include <memory>
#include <string>
#include <vector>

namespace MivoUnified {

/// Base of every feature-set interface kept in the factory's feature-set registry.
class MIVO_EXPORT FeatureSet {
public:
    virtual ~FeatureSet() = default;
};

/// An event the framework hands to start and stop; carries a name only.
class MIVO_EXPORT ServiceEvent {
public:
    explicit ServiceEvent(std::string name = {}) : m_name(std::move(name)) {}
    virtual ~ServiceEvent() = default;
    const std::string& getName() const { return m_name; }

private:
    std::string m_name;
};

using ServiceEventList = std::shared_ptr<std::vector<std::shared_ptr<ServiceEvent>>>;

/// The framework's start/stop contract for a feature set, called on framework threads.
class MIVO_EXPORT FeatureSetAdapter {
public:
    virtual ~FeatureSetAdapter() = default;
    virtual void StartFeatureSet(unsigned int type, ServiceEventList events) = 0;
    virtual void StopFeatureSet(unsigned int type, ServiceEventList events) = 0;
    virtual void Destroy() = 0;
    virtual bool IsFeatureSetStarted(unsigned int type) = 0;
    virtual bool IsFeatureSetProvisioned(unsigned int type) = 0;
    virtual std::vector<unsigned int> GetFeatureSetDependencies(unsigned int type) = 0;
};

/// The client's configuration. getValue fills value and returns true when the key is held;
/// the flag asks for the value as the user set it (true) or as in force (false).
class MIVO_EXPORT ConfigFeatureSet : public FeatureSet {
public:
    virtual bool getValue(const std::wstring& key, std::wstring& value, bool flag) = 0;
};

} // namespace MivoUnified
