// The in-memory configuration.
#include "ServicesFramework/InProcessConfigFeatureSet.h"

#include "support/PlainMutex.h"

namespace MivoUnified {

// Answers configuration reads from a map that the host fills, with one lock guarding the values,
// the failure switch and the list of requested keys.
InProcessConfigFeatureSet::InProcessConfigFeatureSet() = default;

InProcessConfigFeatureSet::~InProcessConfigFeatureSet() = default;

void InProcessConfigFeatureSet::setValue(const std::wstring& key, const std::wstring& value) {
    mivo::PlainLock guard(m_lock);
    m_values[key] = value;
}

void InProcessConfigFeatureSet::removeValue(const std::wstring& key) {
    mivo::PlainLock guard(m_lock);
    m_values.erase(key);
}

void InProcessConfigFeatureSet::setFailWhileFilling(bool fail) {
    mivo::PlainLock guard(m_lock);
    m_failWhileFilling = fail;
}

bool InProcessConfigFeatureSet::getValue(const std::wstring& key, std::wstring& value, bool /*flag*/) {
    mivo::PlainLock guard(m_lock);
    // Noted before the lookup, so keys without a value are listed too, and repeated reads appear
    // repeatedly.
    m_requestedKeys.push_back(key);
    auto found = m_values.find(key);
    if (found == m_values.end()) {
        // The caller's value is left untouched when the key is missing.
        return false;
    }
    value = found->second;
    // With the failure switch on, a found key still fills value but reports false.
    return !m_failWhileFilling;
}

std::vector<std::wstring> InProcessConfigFeatureSet::requestedKeys() const {
    mivo::PlainLock guard(m_lock);
    return m_requestedKeys;
}

} // namespace MivoUnified
