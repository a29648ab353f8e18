#pragma once
// A contact of the client's contact service.
#include "MivoExport.h"

#include <string>

namespace MivoUnified {

class MIVO_EXPORT Contact {
public:
    virtual ~Contact() = default;
    virtual std::string getContactJid() = 0;
    virtual std::string getContactDisplayName() = 0;
    /// Told when the contact has been put into a published history item.
    virtual void onAddedToHistoryItem() = 0;
};

} // namespace MivoUnified
