// SPDX-License-Identifier: MIT
#pragma once

#include "platform/device/DeviceCapabilities.h"

namespace vorel::platform {

// Answers from Qt (system info, screen, locale, input devices, clipboard), from GStreamer (capture
// devices and encoders) and from what this application itself can do. Qt offers no control over an
// input method's conversion mode, so this desktop reports no input method and accepts only the
// plain half-width mode it is in.
class QtDeviceCapabilities final : public DeviceCapabilities {
public:
    DeviceProfile profile() const override;
    ImeConversionMode conversionMode() const override;
    void setConversionMode(ImeConversionMode mode) override;
};

} // namespace vorel::platform
