// The in-memory configuration.
#include "ServicesFramework/InProcessConfigFeatureSet.h"

namespace MivoUnified {

InProcessConfigFeatureSet::InProcessConfigFeatureSet() = default;

InProcessConfigFeatureSet::~InProcessConfigFeatureSet() = default;

void InProcessConfigFeatureSet::setValue(const std::wstring& key, const std::wstring& value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_values[key] = value;
}

void InProcessConfigFeatureSet::removeValue(const std::wstring& key) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_values.erase(key);
}

void InProcessConfigFeatureSet::setFailWhileFilling(bool fail) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_failWhileFilling = fail;
}

bool InProcessConfigFeatureSet::getValue(const std::wstring& key, std::wstring& value, bool /*flag*/) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_requestedKeys.push_back(key);
    auto found = m_values.find(key);
    if (found == m_values.end()) {
        return false;
    }
    value = found->second;
    return !m_failWhileFilling;
}

std::vector<std::wstring> InProcessConfigFeatureSet::requestedKeys() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requestedKeys;
}

} // namespace MivoUnified
