// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vorel::platform {
class DeviceCapabilities;
}

namespace vorel {

class Setting;

// Identifies this installation to the room server and to other users without any account: a
// fingerprint text of the device's capabilities and a random identifier the installation keeps,
// whose MD5 is the system id. The fingerprint alone would give identical machines one id, and
// people on them would hide each other's name labels and be muted together.
class PersonalIdentity {
public:
    static inline const QString HEAD = QStringLiteral("from=kelpra.Pv1");
    // Where the installation keeps its identifier.
    static inline const QString INSTALL_STORE = QStringLiteral("jvorel2");
    static inline const QString INSTALL_ID_KEY = QStringLiteral("installId");

    // Built once per process on first use from the installed device capabilities; later changes
    // of the device do not change it.
    static const QString& serverString();
    // The system id of the fingerprint and this installation's identifier; fixed for the process.
    static const QString& systemId();
    // MD5 of the UTF-8 bytes of the fingerprint followed by "&install=" and the installation's
    // identifier, 32 lower-case hex digits.
    static QString systemIdOf(const QString& serverString, const QString& installId);
    // The installation's identifier in store: drawn at random (128 bits as 32 hex digits) on
    // first use and kept there from then on.
    static QString installId(Setting& store);

    // A fresh fingerprint from one reading of the device: every true-like property as
    // key=value, sorted as plain texts, behind HEAD. Probes the input method's conversion modes
    // and puts its mode back afterwards.
    static QString buildServerString(platform::DeviceCapabilities& device);
};

} // namespace vorel
