// SPDX-License-Identifier: MIT
#pragma once

#include "peer/JPBase.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vorel {

// The scrambler of the rendezvous settings: each character is shifted by a random salt and its
// position, so the values never sit in memory or in a config dump as readable text. It hides
// them from a casual look only; it is not encryption.
class StrCrypt {
public:
    // The salt is below this and travels in front, as three XBase digits.
    static constexpr std::uint32_t SALT_LIMIT = 1023;
    // Longer texts would need a third digit per character.
    static constexpr qsizetype MAX_LENGTH = qsizetype(JPBase::BASE * JPBase::BASE) - 0xFFFF - SALT_LIMIT;

    // Throws std::length_error for a text longer than MAX_LENGTH.
    static QString be(const QString& plain);
    // The same with a given salt below SALT_LIMIT, for callers that need a repeatable result.
    static QString be(const QString& plain, std::uint32_t salt);
    // None for a text that no be() made: a bad length, a salt out of range, a digit outside the
    // alphabet or a character code out of range.
    static std::optional<QString> de(const QString& scrambled);
};

} // namespace vorel
