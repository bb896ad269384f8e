// SPDX-License-Identifier: MIT
#include "peer/StrCrypt.h"

#include "draw/XBase.h"

#include <QRandomGenerator>

#include <stdexcept>

namespace vorel {

namespace {

// Writes a text as a salt of three XBase digits and two JPBase digits per character, and reads it
// back. Each character is stored as its code plus the salt plus its position counted from 1: with
// salt 10, "AA" is stored as 76 and 77.
constexpr int SALT_DIGITS = 3;
constexpr int CHARACTER_DIGITS = 2;

} // namespace

QString StrCrypt::be(const QString& plain) {
    return be(plain, QRandomGenerator::global()->bounded(SALT_LIMIT));
}

QString StrCrypt::be(const QString& plain, std::uint32_t salt) {
    if (plain.size() > MAX_LENGTH)
        throw std::length_error("text too long to scramble");
    // Brings a larger salt into the range that de() accepts: 1024 becomes 1.
    salt %= SALT_LIMIT;
    QString scrambled = XBase::encode(salt, SALT_DIGITS);
    scrambled.reserve(SALT_DIGITS + plain.size() * CHARACTER_DIGITS);
    for (qsizetype i = 0; i < plain.size(); ++i)
        scrambled +=
            JPBase::encode(std::uint64_t(plain[i].unicode()) + salt + std::uint64_t(i + 1), CHARACTER_DIGITS);
    return scrambled;
}

std::optional<QString> StrCrypt::de(const QString& scrambled) {
    // A length of 7 passes as a salt and two characters; 6 leaves half a character and is refused.
    if (scrambled.size() < SALT_DIGITS || (scrambled.size() - SALT_DIGITS) % CHARACTER_DIGITS != 0)
        return std::nullopt;
    const QStringView text(scrambled);
    // XBase reads every text as some number; only what be() could have written is a salt.
    const std::uint32_t salt = XBase::decode(text.first(SALT_DIGITS));
    if (salt >= SALT_LIMIT || XBase::encode(salt, SALT_DIGITS) != text.first(SALT_DIGITS))
        return std::nullopt;
    QString plain;
    plain.reserve((scrambled.size() - SALT_DIGITS) / CHARACTER_DIGITS);
    std::uint64_t position = 1;
    for (qsizetype at = SALT_DIGITS; at < scrambled.size(); at += CHARACTER_DIGITS, ++position) {
        const std::optional<std::uint64_t> value = JPBase::decode(text.sliced(at, CHARACTER_DIGITS));
        // The lower bound is tested before subtracting, because the unsigned difference would wrap
        // around to a huge number.
        if (!value || *value < salt + position || *value - salt - position > 0xFFFF)
            return std::nullopt;
        plain.append(QChar(char16_t(*value - salt - position)));
    }
    return plain;
}

} // namespace vorel
