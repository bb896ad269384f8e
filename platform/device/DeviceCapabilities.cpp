// SPDX-License-Identifier: MIT
#include "platform/device/DeviceCapabilities.h"

#include "platform/device/QtDeviceCapabilities.h"

#include <utility>

namespace vorel::platform {

namespace {
// Keeps one process-wide pointer to the capabilities in use. It is borrowed, so an installed
// object must outlive its installation; with none installed, a Qt-backed object built on first use
// answers.
DeviceCapabilities* installed = nullptr;
}

DeviceCapabilities& DeviceCapabilities::current() {
    if (installed)
        return *installed;
    static QtDeviceCapabilities fromQt;
    return fromQt;
}

DeviceCapabilities* DeviceCapabilities::setCurrent(DeviceCapabilities* capabilities) {
    return std::exchange(installed, capabilities);
}

} // namespace vorel::platform
