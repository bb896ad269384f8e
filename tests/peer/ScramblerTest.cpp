// SPDX-License-Identifier: MIT
#include "draw/XBase.h"
#include "peer/JPBase.h"
#include "peer/StrCrypt.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorel {
namespace {

// Checks two layers of text coding: JPBase writes numbers as base-512 digit characters, and
// StrCrypt builds on it to scramble strings. A scrambled string opens with its salt as three XBase
// digits, then holds two JPBase digits per UTF-16 unit, each pair being unit plus salt plus
// one-based position. The helper here spells out expected text one digit at a time, so the JPBase
// cases do not lean on encode to check encode.
QString digits(std::initializer_list<std::uint32_t> values) {
    QString text;
    for (std::uint32_t value : values)
        text.append(JPBase::digit(value));
    return text;
}

TEST(JPBase, WritesMostSignificantFirstAndFillsToTheWidth) {
    struct Case {
        std::uint64_t number;
        int width;
        QString text;
    };
    const Case cases[] = {
        {0, 1, digits({0})},
        {0, 3, digits({0, 0, 0})},
        {511, 1, digits({511})},
        {512, 1, digits({1, 0})},
        {512 * 3 + 7, 2, digits({3, 7})},
        {512 * 3 + 7, 4, digits({0, 0, 3, 7})},
        {512 * 512, 2, digits({1, 0, 0})}, // the width is a minimum, never a limit
    };
    // Every case runs in both directions. For example 512 * 3 + 7 = 1543 gives the digits 3 and 7,
    // and padding it to four digits adds leading zeros that decode ignores.
    for (const Case& c : cases) {
        EXPECT_EQ(JPBase::encode(c.number, c.width), c.text) << c.number;
        EXPECT_EQ(JPBase::decode(c.text), c.number) << c.number;
    }
    // The largest value takes eight digits: seven carry 63 bits and the leading one holds the last
    // bit.
    EXPECT_EQ(JPBase::decode(JPBase::encode(std::numeric_limits<std::uint64_t>::max())),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(JPBase, RefusesTextItDidNotWrite) {
    EXPECT_EQ(JPBase::decode(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(JPBase::decode(digits({1}) + QChar(char16_t(JPBase::FIRST_DIGIT + JPBase::BASE))),
              std::nullopt);
    // 23 digits of 9 bits make 207 bits, so decode has to notice the overflow instead of wrapping
    // round.
    EXPECT_EQ(JPBase::decode(QString(23, JPBase::digit(511))), std::nullopt) << "more than 64 bits";
    // Empty text is zero, not a failure; a caller that needs digits has to check the length
    // itself.
    EXPECT_EQ(JPBase::decode(QString()), 0u);
}

TEST(StrCrypt, EveryCharacterSurvivesWithEverySalt) {
    QString all;
    // Steps of 97 stop at 65475, so 0xFFFF is added by hand below. The samples include lone
    // surrogates, which must pass through as plain 16-bit units.
    for (char32_t code = 0; code <= 0xFFFF; code += 97)
        all.append(QChar(char16_t(code)));
    all.append(QChar(char16_t(0xFFFF)));
    for (std::uint32_t salt : {0u, 1u, 511u, StrCrypt::SALT_LIMIT - 1}) {
        const QString scrambled = StrCrypt::be(all, salt);
        EXPECT_EQ(scrambled.size(), 3 + all.size() * 2);
        EXPECT_EQ(XBase::decode(QStringView(scrambled).first(3)), salt);
        EXPECT_EQ(StrCrypt::de(scrambled), all) << salt;
    }
    const QString address = QStringLiteral("127.0.0.1:1935");
    // No salt is passed here, and de needs none either, because it reads the salt from the first
    // three characters.
    const QString scrambled = StrCrypt::be(address);
    EXPECT_FALSE(scrambled.contains(address.first(3)));
    EXPECT_EQ(StrCrypt::de(scrambled), address);
    EXPECT_EQ(StrCrypt::de(StrCrypt::be(QString())), QString());
}

TEST(StrCrypt, ThePositionShiftsRepeatedCharacters) {
    // 'a' is 97, so the three pairs hold 108, 109 and 110. Each would fit one digit, yet takes
    // two, because de relies on a fixed width.
    const QString scrambled = StrCrypt::be(QStringLiteral("aaa"), 10);
    EXPECT_EQ(scrambled, XBase::encode(10, 3) + JPBase::encode('a' + 10 + 1, 2) +
                             JPBase::encode('a' + 10 + 2, 2) + JPBase::encode('a' + 10 + 3, 2));
}

TEST(StrCrypt, MalformedTextGivesNothing) {
    // Three salt digits and three pairs, nine characters in all. Most cases below keep part of it,
    // so that a single defect is what de refuses.
    const QString good = StrCrypt::be(QStringLiteral("key"), 5);
    const QString cases[] = {
        QString(),
        QStringLiteral("00"),
        good.chopped(1),                                    // half a character
        QStringLiteral("zzz") + good.sliced(3),             // a salt of 1023 or more
        good.first(3) + QStringLiteral("ab"),               // digits outside the alphabet
        good.first(3) + digits({0, 1}),                     // below salt + position
        good.first(3) + JPBase::encode(0x10000 + 5 + 1, 2), // beyond 16 bits
        QStringLiteral(".00") + good.sliced(3),             // a salt digit XBase does not have
    };
    for (const QString& text : cases)
        EXPECT_EQ(StrCrypt::de(text), std::nullopt) << text.toStdString();
    // Encoding throws where decoding returns nullopt. Two digits reach only 262143, so unit, salt
    // and position together have to stay within that.
    EXPECT_THROW(StrCrypt::be(QString(StrCrypt::MAX_LENGTH + 1, QLatin1Char('x')), 0), std::length_error);
}

} // namespace
} // namespace vorel
