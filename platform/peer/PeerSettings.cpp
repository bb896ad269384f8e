// SPDX-License-Identifier: MIT
#include "platform/peer/PeerSettings.h"

namespace vorel::platform {

// Starts from the defaults and replaces only the address list and the sink; timeouts and limits
// stay unchanged.
PeerSettings PeerSettings::loopbackOnly() {
    PeerSettings settings;
    settings.allowedAddresses = {QStringLiteral("127.0.0.1")};
    settings.audioOutput = QStringLiteral("fakesink sync=true");
    return settings;
}

} // namespace vorel::platform
