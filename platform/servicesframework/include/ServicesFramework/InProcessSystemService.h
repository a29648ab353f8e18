#pragma once
// A system service for tests and the console host: a settable extended-jid-lookup flag and a
// reset-data manager that keeps provider callbacks and calls them when the host resets the user's
// data. Any thread; callbacks are called outside every lock, so they may register or unregister.
#include "MivoExport.h"
#include "ServicesFramework/ClientServiceBase.h"
#include "ServicesFramework/SystemService.h"
#include "support/PlainMutex.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace MivoUnified {

class MIVO_EXPORT InProcessResetDataManager : public ResetDataManager {
public:
    InProcessResetDataManager();
    ~InProcessResetDataManager() override;

    /// Keeps the callback (shared ownership) until it is removed; an empty or already kept
    /// callback is ignored.
    void addResetDataCallback(std::shared_ptr<ProviderResetDataCallback> callback) override;
    /// Forgets the callback; one not kept is ignored.
    void removeResetDataCallback(std::shared_ptr<ProviderResetDataCallback> callback) override;

    /// Host side: calls onResetData(reason) of every kept callback, in registration order, on the
    /// calling thread. Gives how many were called.
    std::size_t resetUserData(int reason);
    [[nodiscard]] std::size_t callbackCount() const;

private:
    mutable mivo::PlainMutex m_lock;
    std::vector<std::shared_ptr<ProviderResetDataCallback>> m_callbacks GUARDED_BY(m_lock);
};

class MIVO_EXPORT InProcessSystemService : public SystemService, public ClientServiceBase {
public:
    InProcessSystemService();
    ~InProcessSystemService() override;

    void setExtendedJidLookup(bool extended);
    /// When false, getResetDataManager gives empty (the manager and its callbacks are kept).
    void setResetDataManagerAvailable(bool available);
    /// The manager, whether or not it is offered through getResetDataManager.
    [[nodiscard]] std::shared_ptr<InProcessResetDataManager> resetDataManager() const { return m_resetDataManager; }

    bool isExtendedJidLookup() override;
    std::shared_ptr<ResetDataManager> getResetDataManager() override;

private:
    const std::shared_ptr<InProcessResetDataManager> m_resetDataManager;
    mutable mivo::PlainMutex m_lock;
    bool m_extendedJidLookup GUARDED_BY(m_lock) = false;
    bool m_resetDataManagerAvailable GUARDED_BY(m_lock) = true;
};

} // namespace MivoUnified
