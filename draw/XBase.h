// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace vorel {

// Base-94 digits over printable ASCII (everything but the full stop), the notation of every
// number inside a stroke record. The digit order is fixed by the wire format, not by ASCII.
class XBase {
public:
    static constexpr int BASE = 94;
    static const QString ALPHABET;

    // Digit text of num, left-padded with "0" to at least count characters; a value that needs
    // more digits keeps them all. Real numbers are truncated toward zero and wrapped modulo 2^32
    // (platform::wrapToUint32), so callers can pass coordinates and sizes as they are.
    static QString encode(double num, int count = 1);

    // Never rejects: characters outside the alphabet count as digit -1 and the sum wraps
    // modulo 2^32, so every stroke record reads as something.
    static std::uint32_t decode(QStringView word);
};

} // namespace vorel
