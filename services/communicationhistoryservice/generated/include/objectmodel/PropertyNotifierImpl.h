#pragma once
// Property notifiers and their connections.
//
// Ownership (no cycle, no subscription keeps anything alive):
//
//   notifier set ──owns──► notifier ──owns──► connection list ──owns──► connection
//        client ──weak handle─────────────────────────────────────────────┘    │
//        connection list ◄──weak───────────────────────────────────────────────┘
//
// The list is the only owner of a connected connection: disconnecting erases it from the list and
// so destroys it (the client's handle expires), unless a fire in progress still holds it. Dropping
// the notifier destroys its list and every connection in it.
//
// Firing works on a snapshot of the list, so a callback may connect or disconnect connections of
// the same notifier: a connection disconnected during a fire is skipped if not yet reached; one
// connected during a fire is first called by the next fire.
//
// Threads: no locks here. Connecting, disconnecting and firing are serialised by the caller (in
// this system: the services dispatcher thread, through the notifier sets).
#include "MivoExport.h"
#include "objectmodel/PropertyNotifier.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace MivoUnified {

/// A callback connected to a notifier. F is the callback type, N the notifier class it belongs to.
/// Created disconnected; connect() appends it to its notifier's list (the connection must be owned
/// by a shared pointer, or std::bad_weak_ptr is thrown); disconnect() ends it for good.
template <class F, class N>
class MIVO_EXPORT PropertyNotifierConnectionImpl
    : public PropertyNotifierConnection,
      public std::enable_shared_from_this<PropertyNotifierConnectionImpl<F, N>> {
public:
    using List = std::vector<std::shared_ptr<PropertyNotifierConnectionImpl>>;

    /// Keeps the callback and a weak reference to the list; does not connect.
    PropertyNotifierConnectionImpl(F callback, const std::shared_ptr<List>& list)
        : m_callback(std::move(callback)), m_list(list) {}
    ~PropertyNotifierConnectionImpl() override = default;
    // Member by member; the shared-from-this link is never copied.
    PropertyNotifierConnectionImpl(const PropertyNotifierConnectionImpl&) = default;
    PropertyNotifierConnectionImpl(PropertyNotifierConnectionImpl&&) noexcept = default;
    PropertyNotifierConnectionImpl& operator=(const PropertyNotifierConnectionImpl&) = default;
    PropertyNotifierConnectionImpl& operator=(PropertyNotifierConnectionImpl&&) noexcept = default;

    /// Appends this connection at the end of its list and marks it connected; does nothing when
    /// the list is gone.
    void connect() {
        const auto list = m_list.lock();
        if (!list) {
            return;
        }
        list->push_back(this->shared_from_this());
        m_connected = true;
    }

    /// Erases the first list entry that is this connection (keeping the order of the others) and
    /// marks it disconnected, also when the list is gone. The erase may destroy this connection.
    void disconnect() override {
        // The flag goes first: erasing the list's entry may be the end of this object.
        m_connected = false;
        const auto list = m_list.lock();
        if (!list) {
            return;
        }
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->get() == this) {
                list->erase(it);
                return;
            }
        }
    }

    bool connected() override { return m_connected; }

    /// A copy of the callback.
    F getFxn() const { return m_callback; }

private:
    F m_callback;
    std::weak_ptr<List> m_list;  ///< never keeps the list alive
    bool m_connected = false;
};

namespace internal {

/// Connects a new connection holding the callback to the list and gives the client's weak handle;
/// the list becomes the connection's only owner. An empty callback could never be called, so it
/// is refused with an expired handle, as is a notifier without a list (one moved from).
template <class Connection, class F>
std::weak_ptr<PropertyNotifierConnection> connectTo(const std::shared_ptr<typename Connection::List>& list,
                                                    F callback) {
    if (!callback || !list) {
        return {};
    }
    auto connection = std::make_shared<Connection>(std::move(callback), list);
    connection->connect();
    return connection;
}

/// True when the list holds no connection (or there is no list).
template <class List>
bool holdsNoConnection(const std::shared_ptr<List>& list) {
    return !list || list->begin() == list->end();
}

/// Calls every connection of a snapshot of the list, in list order, that is still connected when
/// reached. The snapshot keeps each connection alive until the fire ends.
template <class Connection, class... Args>
void fireConnections(const std::shared_ptr<typename Connection::List>& list, const Args&... args) {
    if (!list) {
        return;
    }
    const typename Connection::List snapshot = *list;
    for (const auto& connection : snapshot) {
        if (!connection->connected()) {
            continue;
        }
        const auto callback = connection->getFxn();
        if (callback) {
            callback(args...);
        }
    }
}

} // namespace internal

/// Notifier of a scalar property. Copies share one connection list (either fires the same
/// connections); a moved-from notifier has no list and behaves as an empty one.
class MIVO_EXPORT PropertyNotifierImpl : public virtual PropertyNotifier,
                                         public std::enable_shared_from_this<PropertyNotifierImpl> {
public:
    using Callback = std::function<void()>;
    using Connection = PropertyNotifierConnectionImpl<Callback, PropertyNotifierImpl>;
    using ConnectionList = Connection::List;

    PropertyNotifierImpl();
    ~PropertyNotifierImpl() override;
    PropertyNotifierImpl(const PropertyNotifierImpl&) = default;
    PropertyNotifierImpl(PropertyNotifierImpl&&) noexcept = default;
    PropertyNotifierImpl& operator=(const PropertyNotifierImpl&) = default;
    PropertyNotifierImpl& operator=(PropertyNotifierImpl&&) noexcept = default;

    /// An empty callback gives an expired handle and connects nothing.
    std::weak_ptr<PropertyNotifierConnection> connect(Callback callback) override;
    void fire();
    [[nodiscard]] bool isEmpty() const;

private:
    std::shared_ptr<ConnectionList> m_connections;  ///< never null unless moved from
};

extern template class PropertyNotifierConnectionImpl<PropertyNotifierImpl::Callback, PropertyNotifierImpl>;

/// Notifier of a list property of elements T. Copies share one connection list.
template <class T>
class MIVO_EXPORT PropertyListNotifierImpl : public virtual PropertyListNotifier<T>,
                                             public std::enable_shared_from_this<PropertyListNotifierImpl<T>> {
public:
    using List = typename PropertyListNotifier<T>::List;
    using Callback = typename PropertyListNotifier<T>::Callback;
    using Connection = PropertyNotifierConnectionImpl<Callback, PropertyListNotifierImpl<T>>;
    using ConnectionList = typename Connection::List;

    PropertyListNotifierImpl() : m_connections(std::make_shared<ConnectionList>()) {}
    ~PropertyListNotifierImpl() override = default;
    PropertyListNotifierImpl(const PropertyListNotifierImpl&) = default;
    PropertyListNotifierImpl(PropertyListNotifierImpl&&) noexcept = default;
    PropertyListNotifierImpl& operator=(const PropertyListNotifierImpl&) = default;
    PropertyListNotifierImpl& operator=(PropertyListNotifierImpl&&) noexcept = default;

    /// An empty callback gives an expired handle and connects nothing.
    std::weak_ptr<PropertyNotifierConnection> connect(Callback callback) override {
        return internal::connectTo<Connection>(m_connections, std::move(callback));
    }

    /// Calls every connected callback with (false, added, removed): the very pointers given,
    /// either of which may be null.
    void fire(List added, List removed) { internal::fireConnections<Connection>(m_connections, false, added, removed); }

    /// Calls every connected callback with (true, null, null): the list must be read again whole.
    void fireReset() { internal::fireConnections<Connection>(m_connections, true, List(), List()); }

    [[nodiscard]] bool isEmpty() const { return internal::holdsNoConnection(m_connections); }

private:
    std::shared_ptr<ConnectionList> m_connections;  ///< never null unless moved from
};

} // namespace MivoUnified
