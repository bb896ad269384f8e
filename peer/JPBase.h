// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace vorel {

// A positional number notation over its own alphabet, most significant digit first. Its base is
// large enough that two digits hold any 16-bit character code plus the scrambler's offsets, so
// StrCrypt can write every character as exactly two digits.
class JPBase {
public:
    // 512 consecutive ideographs: no character of it is ASCII, so a scrambled text is never
    // mistaken for a plain one, and none of them is a surrogate or combining mark.
    static constexpr char16_t FIRST_DIGIT = 0x4E00;
    static constexpr std::uint32_t BASE = 512;

    static QChar digit(std::uint32_t value) { return QChar(char16_t(FIRST_DIGIT + value)); }

    // Digits of num, left-filled with the alphabet's first character up to width; a number that
    // needs more digits keeps them all.
    static QString encode(std::uint64_t num, int width = 1);

    // None for a character outside the alphabet, or a value beyond 64 bits.
    static std::optional<std::uint64_t> decode(QStringView text);
};

} // namespace vorel
