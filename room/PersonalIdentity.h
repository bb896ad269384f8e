// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vorel::platform {
class DeviceCapabilities;
}

namespace vorel {

// Identifies this device to the room server and to other users without any account: a
// fingerprint text of the device's capabilities, and its MD5 as the system id.
class PersonalIdentity {
public:
    static inline const QString HEAD = QStringLiteral("from=kelpra.Pv1");

    // Built once per process on first use from the installed device capabilities; later changes
    // of the device do not change it.
    static const QString& serverString();
    // MD5 of the fingerprint's UTF-8 bytes, 32 lower-case hex digits; fixed for the process.
    static const QString& systemId();

    // A fresh fingerprint from one reading of the device: every true-like property as
    // key=value, sorted as plain texts, behind HEAD. Probes the input method's conversion modes
    // and puts its mode back afterwards.
    static QString buildServerString(platform::DeviceCapabilities& device);
};

} // namespace vorel
