#pragma once
// Interfaces of property notifiers: a client connects a callback to one property of a published
// object and keeps only a weak handle to the connection. Notifiers have no locks of their own;
// connecting, disconnecting and firing are serialised by the caller (in this system: the
// services dispatcher thread).
#include "MivoExport.h"

#include <functional>
#include <memory>
#include <vector>

namespace MivoUnified {

/// The value of a list property and the added/removed lists of its changes: a shared vector of
/// shared elements. May be null where a change or a reset carries no list.
template <class T>
using PropertyList = std::shared_ptr<std::vector<std::shared_ptr<T>>>;

class MIVO_EXPORT PropertyNotifierConnection {
public:
    /// Removes the connection from its notifier; its callback is not called again.
    virtual void disconnect() = 0;
    /// True between a successful connect and the disconnect.
    virtual bool connected() = 0;
    virtual ~PropertyNotifierConnection() = default;
};

/// Notifier of a scalar property; its callbacks take nothing.
class MIVO_EXPORT PropertyNotifier {
public:
    virtual std::weak_ptr<PropertyNotifierConnection> connect(std::function<void()> callback) = 0;
    virtual ~PropertyNotifier() = default;
};

/// Notifier of a list property: callbacks hear (reset, added, removed); reset true means the list
/// must be read again as a whole, and both lists are then null.
template <class T>
class MIVO_EXPORT PropertyListNotifier {
public:
    using List = PropertyList<T>;
    using Callback = std::function<void(bool reset, List added, List removed)>;

    virtual std::weak_ptr<PropertyNotifierConnection> connect(Callback callback) = 0;
    virtual ~PropertyListNotifier() = default;
};

} // namespace MivoUnified
