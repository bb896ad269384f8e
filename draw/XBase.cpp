// SPDX-License-Identifier: MIT
#include "draw/XBase.h"

#include "platform/codec/NumberValue.h"

#include <array>

namespace vorel {

// Turns numbers into base-94 text and back, a digit's value being its index in ALPHABET. Encoding
// picks characters by index and decoding looks them up in a table derived from the same string, so
// reordering it would change what existing records mean.
const QString XBase::ALPHABET = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz"
                                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                               ",/\\;:]@[-^!\"#$%&'()=~|`{+*}<>? _");

namespace {

// Digit value per ASCII code; -1 for the full stop and everything outside the alphabet.
std::array<int, 128> buildDigitTable() {
    std::array<int, 128> table;
    table.fill(-1);
    for (qsizetype i = 0; i < XBase::ALPHABET.size(); ++i)
        table[XBase::ALPHABET[i].unicode()] = static_cast<int>(i);
    return table;
}

int digitValue(QChar c) {
    static const std::array<int, 128> table = buildDigitTable();
    const char16_t code = c.unicode();
    return code < table.size() ? table[code] : -1;
}

} // namespace

// Remainders come out lowest digit first, so they are stored and then appended in reverse: 300
// with count 4 is 3 * 94 + 18, giving "003i". Zero yields no digits, only the padding.
QString XBase::encode(double num, int count) {
    std::uint32_t rest = platform::wrapToUint32(num);
    // Five digits hold any 32-bit value.
    std::array<QChar, 5> digits;
    int used = 0;
    while (rest > 0) {
        digits[used++] = ALPHABET[rest % BASE];
        rest /= BASE;
    }
    QString result;
    result.reserve(std::max(count, used));
    for (int pad = used; pad < count; ++pad)
        result.append(QLatin1Char('0'));
    while (used > 0)
        result.append(digits[--used]);
    return result;
}

// Digit -1 becomes 2^32 - 1 when cast, so adding it subtracts one: "1." reads as 94 - 1 = 93. An
// empty word reads as 0.
std::uint32_t XBase::decode(QStringView word) {
    std::uint32_t sum = 0;
    for (QChar c : word)
        sum = sum * BASE + static_cast<std::uint32_t>(digitValue(c));
    return sum;
}

} // namespace vorel
