#pragma once
// A configuration feature set held in memory, for tests and the console host. Any thread.
#include "MivoExport.h"
#include "ServicesFramework/FeatureSet.h"
#include "support/PlainMutex.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace MivoUnified {

class MIVO_EXPORT InProcessConfigFeatureSet : public ConfigFeatureSet {
public:
    InProcessConfigFeatureSet();
    ~InProcessConfigFeatureSet() override;

    void setValue(const std::wstring& key, const std::wstring& value);
    void removeValue(const std::wstring& key);
    /// For tests of callers: when true, getValue still fills the value of a held key but returns false.
    void setFailWhileFilling(bool fail);

    /// Fills the value and returns true when the key is held; leaves the value alone and returns
    /// false otherwise. The flag makes no difference here.
    bool getValue(const std::wstring& key, std::wstring& value, bool flag) override;

    /// The keys asked for through getValue, in order.
    [[nodiscard]] std::vector<std::wstring> requestedKeys() const;

private:
    mutable mivo::PlainMutex m_lock;
    std::map<std::wstring, std::wstring> m_values GUARDED_BY(m_lock);
    std::vector<std::wstring> m_requestedKeys GUARDED_BY(m_lock);
    bool m_failWhileFilling GUARDED_BY(m_lock) = false;
};

} // namespace MivoUnified
