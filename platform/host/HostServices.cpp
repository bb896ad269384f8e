// SPDX-License-Identifier: MIT
#include "platform/host/HostServices.h"

#include <stdexcept>
#include <utility>

namespace vorel::platform {

namespace {
// Holds one unowned pointer to the installed services, so replacing it deletes nothing.
HostServices* currentServices = nullptr;
}

HostServices& HostServices::current() {
    if (!currentServices)
        throw std::logic_error("no host services installed");
    return *currentServices;
}

HostServices* HostServices::setCurrent(HostServices* services) {
    // Null is accepted and uninstalls the services, after which current() throws.
    return std::exchange(currentServices, services);
}

} // namespace vorel::platform
