// The scalar notifier and the template instantiations compiled into the object model.
#include "objectmodel/PropertyNotifierImpl.h"

namespace MivoUnified {

PropertyNotifierImpl::PropertyNotifierImpl() : m_connections(std::make_shared<ConnectionList>()) {}

PropertyNotifierImpl::~PropertyNotifierImpl() = default;

std::weak_ptr<PropertyNotifierConnection> PropertyNotifierImpl::connect(Callback callback) {
    return internal::connectTo<Connection>(m_connections, std::move(callback));
}

void PropertyNotifierImpl::fire() {
    internal::fireConnections<Connection>(m_connections);
}

bool PropertyNotifierImpl::isEmpty() const {
    return !m_connections || m_connections->begin() == m_connections->end();
}

template class PropertyListNotifierImpl<CommunicationHistoryItem>;
template class PropertyListNotifierImpl<Contact>;
template class PropertyNotifierConnectionImpl<PropertyNotifierImpl::Callback, PropertyNotifierImpl>;
template class PropertyNotifierConnectionImpl<PropertyListNotifier<CommunicationHistoryItem>::Callback,
                                              PropertyListNotifierImpl<CommunicationHistoryItem>>;
template class PropertyNotifierConnectionImpl<PropertyListNotifier<Contact>::Callback, PropertyListNotifierImpl<Contact>>;

} // namespace MivoUnified
