// SPDX-License-Identifier: MIT
#include "peer/JPBase.h"

#include <array>
#include <limits>

namespace vorel {

// Converts between 64-bit numbers and base-512 text whose most significant digit comes first, with
// decode reversing encode.
QString JPBase::encode(std::uint64_t num, int width) {
    // 22 digits of base 512 hold any 64-bit value.
    std::array<QChar, 22> digits;
    int used = 0;
    do {
        digits[used++] = digit(num % BASE);
        num /= BASE;
    } while (num > 0);
    QString text;
    text.reserve(std::max(width, used));
    for (int pad = used; pad < width; ++pad)
        text.append(digit(0));
    // Remainders were collected lowest digit first, so they are read backwards: 513 at width 3
    // gives the digits 0, 1, 1.
    while (used > 0)
        text.append(digits[--used]);
    return text;
}

std::optional<std::uint64_t> JPBase::decode(QStringView text) {
    std::uint64_t sum = 0;
    for (QChar c : text) {
        const char16_t code = c.unicode();
        if (code < FIRST_DIGIT || code >= FIRST_DIGIT + BASE)
            return std::nullopt;
        // Tested before multiplying, because unsigned arithmetic would wrap silently.
        if (sum > (std::numeric_limits<std::uint64_t>::max() - (code - FIRST_DIGIT)) / BASE)
            return std::nullopt;
        sum = sum * BASE + (code - FIRST_DIGIT);
    }
    return sum;
}

} // namespace vorel
