#pragma once
// Common ground of the in-process client services that tests and the console host fill: trivial
// business-object answers (a guid, observers kept but never called, no notifier sets, no bulk
// update) and a log of the calls a service received. Any thread may use them.
#include "MivoExport.h"
#include "objectmodel/UnifiedService.h"
#include "support/PlainMutex.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MivoUnified {

/// One call a service received: the operation's name and its arguments as text (a bool as
/// "true"/"false").
struct ServiceCall {
    std::string name;
    std::vector<std::string> arguments;

    bool operator==(const ServiceCall&) const = default;
};

/// The calls a service received, in arrival order. Any thread. A host that runs for long turns
/// keeping off, so that the log does not grow with every call.
class MIVO_EXPORT ServiceCallLog {
public:
    /// Keeps the call unless keeping is off.
    void record(std::string name, std::vector<std::string> arguments = {});
    /// On by default. Turning it off also forgets what was kept.
    void setKeeping(bool keeping);
    [[nodiscard]] std::vector<ServiceCall> calls() const;
    /// The calls of one operation, in arrival order.
    [[nodiscard]] std::vector<ServiceCall> callsOf(const std::string& name) const;
    void clear();

private:
    mutable mivo::PlainMutex m_lock;
    std::vector<ServiceCall> m_calls GUARDED_BY(m_lock);
    bool m_keeping GUARDED_BY(m_lock) = true;
};

class MIVO_EXPORT ClientServiceBase : public virtual UnifiedService {
public:
    /// The class name is used by toString.
    explicit ClientServiceBase(std::string className);
    ~ClientServiceBase() override;

    void addObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) override;
    void removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver> observer) override;
    void addObserver(std::weak_ptr<UnifiedServiceObserver> observer) override;
    void removeObserver(std::weak_ptr<UnifiedServiceObserver> observer) override;
    /// Always empty: these services publish no properties.
    std::shared_ptr<UnifiedBusinessObjectNotifiers> getUnifiedBusinessObjectNotifiers() override;
    /// Always empty.
    std::shared_ptr<UnifiedServiceNotifiers> getUnifiedServiceNotifiers() override;
    std::string getGuid() override;
    std::string toString() override;
    bool getBulkUpdateInProgress() override;

    /// Registered observers that are still alive.
    [[nodiscard]] std::size_t observerCount() const;

    /// The calls this service received.
    [[nodiscard]] std::vector<ServiceCall> calls() const { return m_callLog.calls(); }
    [[nodiscard]] std::vector<ServiceCall> callsOf(const std::string& name) const { return m_callLog.callsOf(name); }
    void clearCalls() { m_callLog.clear(); }
    /// Whether calls are kept at all (on by default); see ServiceCallLog::setKeeping.
    void setKeepingCalls(bool keeping) { m_callLog.setKeeping(keeping); }

protected:
    void recordCall(std::string name, std::vector<std::string> arguments = {}) {
        m_callLog.record(std::move(name), std::move(arguments));
    }

private:
    const std::string m_className;
    const std::string m_guid;
    ServiceCallLog m_callLog;
    mutable mivo::PlainMutex m_observerLock;
    std::vector<std::weak_ptr<UnifiedBusinessObjectObserver>> m_observers GUARDED_BY(m_observerLock);
};

} // namespace MivoUnified
