#pragma once
// Table-driven members of the published objects.
//
// Each object lists its properties once, in a .def file, one row per property in property order:
//
//   OM_SCALAR(Name, Type, Param, Initial)  a value property: its type, the setter's parameter
//                                          type and the value a new object holds
//   OM_LIST(Name, Element)                 a list property: a PropertyList<Element>, a new object
//                                          holds an empty vector; changes carry (added, removed)
//
// A family of members is produced by binding OM_SCALAR and OM_LIST to the family's pair of
// macros below and including the .def file (which unbinds them at its end):
//
//   #define OM_SCALAR OM_PURE_GETTER_SCALAR
//   #define OM_LIST OM_PURE_GETTER_LIST
//   #include "objectmodel/CommunicationHistoryItemProperties.def"
//
// Names follow one pattern, shown for IsRead: getIsRead, setIsRead, fireIsRead, OnIsReadChanged,
// getIsReadNotifier, the field m_IsRead and the notifier field m_IsReadNotifier.
//
// Definitions (the OM_DEFINE_* families) are written into the class named by OM_CLASS; the fire
// operations call the callbacks of the observer interface named by OM_OBSERVER.
#include "objectmodel/PropertyNotifier.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MivoUnified {

/// How a text property is held: nothing while it is empty, else one string of its own. Eight bytes
/// in the object instead of a string's thirty-two, for texts that most objects never set. Reads
/// give a copy, as the getters return one anyway.
class PropertyText {
public:
    PropertyText() = default;
    PropertyText(const PropertyText& other) { *this = other; }
    PropertyText& operator=(const PropertyText& other) {
        if (this != &other) {
            *this = static_cast<std::string>(other);
        }
        return *this;
    }
    PropertyText& operator=(const std::string& text) {
        if (text.empty()) {
            m_text.reset();
        } else if (m_text) {
            *m_text = text;
        } else {
            m_text = std::make_unique<std::string>(text);
        }
        return *this;
    }
    operator std::string() const { return m_text ? *m_text : std::string(); }  // NOLINT: read as the text

private:
    std::unique_ptr<std::string> m_text;  ///< empty while the text is
};

/// The field type of a scalar property of type T.
template <class T>
struct PropertyStorage {
    using type = T;
};
template <>
struct PropertyStorage<std::string> {
    using type = PropertyText;
};
template <class T>
using PropertyStorageOf = typename PropertyStorage<T>::type;

/// How a list property is held: no vector until the list is first read or set; a first read makes
/// the new empty vector that a new object is said to hold, and every later read gives that same
/// vector. Most items are never asked for the list this holds, so most never make one. Reads may
/// come from several threads at once: they get one vector.
template <class Element>
class PropertyListField {
public:
    PropertyList<Element> get() const {
        PropertyList<Element> current = m_list.load(std::memory_order_acquire);
        if (current) {
            return current;
        }
        auto made = std::make_shared<std::vector<std::shared_ptr<Element>>>();
        if (m_list.compare_exchange_strong(current, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return made;
        }
        return current;  // another reader made it first
    }
    void set(PropertyList<Element> list) { m_list.store(std::move(list), std::memory_order_release); }

private:
    mutable std::atomic<PropertyList<Element>> m_list;
};

} // namespace MivoUnified

// ---- Interfaces -------------------------------------------------------------------------------

/// Getter of the object interface.
#define OM_PURE_GETTER_SCALAR(Name, Type, Param, Initial) virtual Type get##Name() = 0;
#define OM_PURE_GETTER_LIST(Name, Element) virtual ::MivoUnified::PropertyList<Element> get##Name() = 0;

/// Change callback of the observer interface.
#define OM_PURE_CALLBACK_SCALAR(Name, Type, Param, Initial) virtual void On##Name##Changed() = 0;
#define OM_PURE_CALLBACK_LIST(Name, Element)                                                       \
    virtual void On##Name##Changed(::MivoUnified::PropertyList<Element> added,                    \
                                   ::MivoUnified::PropertyList<Element> removed) = 0;

/// Notifier getter of the notifier-set interface.
#define OM_PURE_NOTIFIER_GETTER_SCALAR(Name, Type, Param, Initial)                                 \
    virtual std::shared_ptr<::MivoUnified::PropertyNotifier> get##Name##Notifier() = 0;
#define OM_PURE_NOTIFIER_GETTER_LIST(Name, Element)                                                \
    virtual std::shared_ptr<::MivoUnified::PropertyListNotifier<Element>> get##Name##Notifier() = 0;

// ---- Property-holding base: declarations ------------------------------------------------------

/// Getter, virtual setter and non-virtual fire operation.
#define OM_DECLARE_MEMBERS_SCALAR(Name, Type, Param, Initial)                                      \
    Type get##Name() override;                                                                     \
    virtual void set##Name(Param value);                                                           \
    void fire##Name();
#define OM_DECLARE_MEMBERS_LIST(Name, Element)                                                     \
    ::MivoUnified::PropertyList<Element> get##Name() override;                                     \
    virtual void set##Name(::MivoUnified::PropertyList<Element> value);                           \
    void fire##Name(::MivoUnified::PropertyList<Element> added, ::MivoUnified::PropertyList<Element> removed);

/// The field holding the value (a text in a PropertyText).
#define OM_FIELD_SCALAR(Name, Type, Param, Initial) ::MivoUnified::PropertyStorageOf<Type> m_##Name = Initial;
#define OM_FIELD_LIST(Name, Element) ::MivoUnified::PropertyListField<Element> m_##Name;

// ---- Property-holding base: definitions -------------------------------------------------------

/// Getter and setter check access first; the setter never notifies; a list setter given null
/// stores an empty vector, so a list property always holds a vector. The fire operation runs the
/// observer fan-out (ObserverFanOut.h) and calls OM_OBSERVER's callback on each observer.
#define OM_DEFINE_MEMBERS_SCALAR(Name, Type, Param, Initial)                                       \
    Type OM_CLASS::get##Name() {                                                                   \
        EnsureUpdateAccess(true);                                                                  \
        return m_##Name;                                                                           \
    }                                                                                              \
    void OM_CLASS::set##Name(Param value) {                                                        \
        EnsureUpdateAccess(true);                                                                  \
        m_##Name = value;                                                                          \
    }                                                                                              \
    void OM_CLASS::fire##Name() {                                                                  \
        EnsureUpdateAccess(true);                                                                  \
        ::MivoUnified::notifyObservers<OM_OBSERVER>(&observerList, observerMutex,                  \
                                                     [](OM_OBSERVER& observer) { observer.On##Name##Changed(); }); \
    }
#define OM_DEFINE_MEMBERS_LIST(Name, Element)                                                      \
    ::MivoUnified::PropertyList<Element> OM_CLASS::get##Name() {                                   \
        EnsureUpdateAccess(true);                                                                  \
        return m_##Name.get();                                                                     \
    }                                                                                              \
    void OM_CLASS::set##Name(::MivoUnified::PropertyList<Element> value) {                        \
        EnsureUpdateAccess(true);                                                                  \
        m_##Name.set(value ? std::move(value) : std::make_shared<std::vector<std::shared_ptr<Element>>>()); \
    }                                                                                              \
    void OM_CLASS::fire##Name(::MivoUnified::PropertyList<Element> added,                         \
                              ::MivoUnified::PropertyList<Element> removed) {                     \
        EnsureUpdateAccess(true);                                                                  \
        ::MivoUnified::notifyObservers<OM_OBSERVER>(                                               \
            &observerList, observerMutex,                                                          \
            [&added, &removed](OM_OBSERVER& observer) { observer.On##Name##Changed(added, removed); }); \
    }

// ---- Notifier set: declarations ---------------------------------------------------------------

/// Notifier getter and the change callback that fires the notifier.
#define OM_DECLARE_NOTIFIER_MEMBERS_SCALAR(Name, Type, Param, Initial)                             \
    std::shared_ptr<::MivoUnified::PropertyNotifier> get##Name##Notifier() override;              \
    void On##Name##Changed() override;
#define OM_DECLARE_NOTIFIER_MEMBERS_LIST(Name, Element)                                            \
    std::shared_ptr<::MivoUnified::PropertyListNotifier<Element>> get##Name##Notifier() override; \
    void On##Name##Changed(::MivoUnified::PropertyList<Element> added,                            \
                           ::MivoUnified::PropertyList<Element> removed) override;

/// The notifier field, empty until the notifier is first asked for.
#define OM_NOTIFIER_FIELD_SCALAR(Name, Type, Param, Initial)                                       \
    std::shared_ptr<::MivoUnified::PropertyNotifierImpl> m_##Name##Notifier;
#define OM_NOTIFIER_FIELD_LIST(Name, Element)                                                      \
    std::shared_ptr<::MivoUnified::PropertyListNotifierImpl<Element>> m_##Name##Notifier;

// ---- Notifier set: definitions ----------------------------------------------------------------

/// The getter makes the notifier on first use; the callback fires it only if it exists.
#define OM_DEFINE_NOTIFIER_MEMBERS_SCALAR(Name, Type, Param, Initial)                              \
    std::shared_ptr<::MivoUnified::PropertyNotifier> OM_CLASS::get##Name##Notifier() {            \
        return lazyNotifier(m_##Name##Notifier);                                                   \
    }                                                                                              \
    void OM_CLASS::On##Name##Changed() {                                                           \
        if (const auto notifier = m_##Name##Notifier) {                                            \
            notifier->fire();                                                                      \
        }                                                                                          \
    }
#define OM_DEFINE_NOTIFIER_MEMBERS_LIST(Name, Element)                                             \
    std::shared_ptr<::MivoUnified::PropertyListNotifier<Element>> OM_CLASS::get##Name##Notifier() { \
        return lazyNotifier(m_##Name##Notifier);                                                   \
    }                                                                                              \
    void OM_CLASS::On##Name##Changed(::MivoUnified::PropertyList<Element> added,                  \
                                     ::MivoUnified::PropertyList<Element> removed) {              \
        if (const auto notifier = m_##Name##Notifier) {                                            \
            notifier->fire(std::move(added), std::move(removed));                                  \
        }                                                                                          \
    }

/// One statement of OnInfoChanged: a whole-object change fires a scalar notifier and resets a
/// list notifier, each only if it exists.
#define OM_ANNOUNCE_WHOLE_CHANGE_SCALAR(Name, Type, Param, Initial)                                \
    if (const auto notifier = m_##Name##Notifier) {                                                \
        notifier->fire();                                                                          \
    }
#define OM_ANNOUNCE_WHOLE_CHANGE_LIST(Name, Element)                                               \
    if (const auto notifier = m_##Name##Notifier) {                                                \
        notifier->fireReset();                                                                     \
    }
