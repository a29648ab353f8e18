// The scalar notifier and its connection class.
#include "objectmodel/PropertyNotifierImpl.h"

namespace MivoUnified {

// The connection list is allocated up front, so connect, fire and isEmpty can use it without
// creating it first.
PropertyNotifierImpl::PropertyNotifierImpl() : m_connections(std::make_shared<ConnectionList>()) {}

PropertyNotifierImpl::~PropertyNotifierImpl() = default;

// The caller receives only a weak handle and has to lock it before use, because the connection may
// already be gone.
std::weak_ptr<PropertyNotifierConnection> PropertyNotifierImpl::connect(Callback callback) {
    return internal::connectTo<Connection>(m_connections, std::move(callback));
}

void PropertyNotifierImpl::fire() {
    internal::fireConnections<Connection>(m_connections);
}

bool PropertyNotifierImpl::isEmpty() const {
    return internal::holdsNoConnection(m_connections);
}

template class PropertyNotifierConnectionImpl<PropertyNotifierImpl::Callback, PropertyNotifierImpl>;

} // namespace MivoUnified
