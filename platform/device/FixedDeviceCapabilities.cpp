// SPDX-License-Identifier: MIT
#include "platform/device/FixedDeviceCapabilities.h"

namespace vorel::platform {

// Records the request before checking it, so refused switches are remembered too, while the
// current mode changes only on acceptance.
void FixedDeviceCapabilities::setConversionMode(ImeConversionMode requested) {
    requestedModes.push_back(requested);
    if (!acceptedModes.contains(requested))
        throw InputMethodError("conversion mode refused");
    mode = requested;
}

} // namespace vorel::platform
