// SPDX-License-Identifier: MIT
#pragma once

#include "platform/device/DeviceCapabilities.h"

#include <set>
#include <vector>

namespace vorel::platform {

// Capabilities with answers set by a test: the profile as given, and an input method that
// accepts exactly `acceptedModes` and remembers every switch it was asked for.
class FixedDeviceCapabilities final : public DeviceCapabilities {
public:
    DeviceProfile fixedProfile;
    std::set<ImeConversionMode> acceptedModes;
    ImeConversionMode mode = ImeConversionMode::Unknown;
    std::vector<ImeConversionMode> requestedModes;

    DeviceProfile profile() const override { return fixedProfile; }
    ImeConversionMode conversionMode() const override { return mode; }
    void setConversionMode(ImeConversionMode requested) override;
};

} // namespace vorel::platform
