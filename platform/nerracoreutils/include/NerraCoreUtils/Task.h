#pragma once
// The unit of deferred work that dispatchers run. Tasks travel as std::shared_ptr<mivo::Task>;
// whoever holds the last pointer (a dispatcher or a pending queue) destroys the task.
#include "MivoExport.h"

#include <string>

namespace mivo {

class MIVO_EXPORT Task {
public:
    Task();
    virtual void run() = 0;
    virtual ~Task();
    /// By default the dynamic type's readable name, without a leading "class ".
    virtual std::string getName() const;
};

} // namespace mivo
