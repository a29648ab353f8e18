#pragma once
// A registry of shared objects by interface type name and by number. addItem stores an item
// under the name of the interface it is given as and under the number; a later item replaces an
// earlier one. Each index has its own lock; any thread may use the map.
#include "MivoExport.h"
#include "support/PlainMutex.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>

namespace MivoUnified {

/// The readable name of a type, as the run-time type information gives it.
MIVO_EXPORT std::string demangleTypeName(const std::type_info& type);

template <class Base>
class TypeMap {
public:
    /// The key of an interface type: its readable type name. Demangled once per type (every typed
    /// lookup asks for it, and demangling allocates and parses).
    template <class I>
    static std::string getItemTypeName() {
        static const std::string name = demangleTypeName(typeid(I));
        return name;
    }
    /// The key for no type.
    static std::string getNullTypeName() { return "NULL"; }

    template <class I>
    void addItem(unsigned int id, std::shared_ptr<I> item) {
        std::shared_ptr<Base> asBase = item;
        {
            mivo::PlainLock guard(m_byNameLock);
            m_byName[getItemTypeName<I>()] = asBase;
        }
        mivo::PlainLock guard(m_byIdLock);
        m_byId[id] = asBase;
    }

    /// Stores an item under a type name only (no number), for items that a loader gives by name;
    /// a later item replaces an earlier one.
    void addItemByName(const std::string& typeName, std::shared_ptr<Base> item) {
        mivo::PlainLock guard(m_byNameLock);
        m_byName[typeName] = std::move(item);
    }

    std::shared_ptr<Base> getItem(const std::string& typeName) const {
        mivo::PlainLock guard(m_byNameLock);
        auto it = m_byName.find(typeName);
        return it == m_byName.end() ? nullptr : it->second;
    }

    std::shared_ptr<Base> getItem(unsigned int id) const {
        mivo::PlainLock guard(m_byIdLock);
        auto it = m_byId.find(id);
        return it == m_byId.end() ? nullptr : it->second;
    }

    /// The item registered under I's name, converted to I; empty when none or of another type.
    template <class I>
    std::shared_ptr<I> getItem() const {
        return std::dynamic_pointer_cast<I>(getItem(getItemTypeName<I>()));
    }

    void clear() {
        {
            mivo::PlainLock guard(m_byNameLock);
            m_byName.clear();
        }
        mivo::PlainLock guard(m_byIdLock);
        m_byId.clear();
    }

private:
    mutable mivo::PlainMutex m_byNameLock;
    std::map<std::string, std::shared_ptr<Base>> m_byName GUARDED_BY(m_byNameLock);
    mutable mivo::PlainMutex m_byIdLock;
    std::map<unsigned int, std::shared_ptr<Base>> m_byId GUARDED_BY(m_byIdLock);
};

} // namespace MivoUnified
