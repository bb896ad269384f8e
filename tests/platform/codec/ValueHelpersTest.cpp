// SPDX-License-Identifier: MIT
#include "platform/codec/DigestText.h"
#include "platform/codec/Md5.h"
#include "platform/codec/NumberText.h"
#include "platform/codec/NumberValue.h"
#include "platform/codec/TrueLike.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace vorel::platform;

TEST(Md5Hex, PublishedDigestsInLowerCase) {
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    // Checks the length only: 128 bits written as two hex digits per byte make 32 characters.
    EXPECT_EQ(md5Hex("join,null,[maxTime:10,roomName:42_k7]").size(), 32);
}

// Numbers are written with the fewest digits that read back to the same double. Plain notation
// holds from 0.000001 up to just below 1e21; outside that range an exponent is used, with a plus
// sign when it is positive. Negative zero loses its sign.
TEST(ShortestNumberText, WebNumberForms) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. The literal itself rounds to
    // 9007199254740992, so that is the correct text. 0.1 + 0.2 needs all 17 digits to stay
    // distinct from 0.3, and 5e-324 is the smallest positive double.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {10, "10"},
        {-1, "-1"},
        {1920, "1920"},
        {320, "320"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789012, "123456789012"},
        {9007199254740993.0, "9007199254740992"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e22, "1.5e+22"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {-1.25e-7, "-1.25e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortestNumberText(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(ShortestNumberText, ReadsBackToTheSameDouble) {
    // The fixed seed gives the same patterns on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    // Drawing whole bit patterns instead of values from a range spreads the cases over the
    // exponents, so that very small and very large numbers turn up as often as ordinary ones.
    std::uniform_int_distribution<quint64> bits;
    for (int i = 0; i < 20000; ++i) {
        const quint64 pattern = bits(random);
        double value;
        // Copying the bytes reinterprets the bits without breaking the aliasing rules, which a
        // pointer cast would do.
        std::memcpy(&value, &pattern, sizeof value);
        // Patterns with all exponent bits set are NaN or infinity. NaN is unequal even to itself,
        // so the comparison below could not hold for it.
        if (!std::isfinite(value))
            continue;
        bool ok = false;
        // Exact equality is intended: the text has to identify this one double, not a near
        // neighbour.
        EXPECT_EQ(shortestNumberText(value).toDouble(&ok), value);
        EXPECT_TRUE(ok);
    }
}

// Integral values keep plain digits at any size; everything else is written as the web writes it.
TEST(PlainNumberText, IntegralValuesNeverTakeAnExponent) {
    // The rows 1e21 and 1.5e22 are where this function departs from shortestNumberText, which
    // gives "1e+21" and "1.5e+22" for them. A value with a fraction, such as 1e-7, keeps its
    // exponent, and infinity stays a word.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1920, "1920"},
        {-2.5, "-2.5"},
        {1e20, "100000000000000000000"},
        {1e21, "1000000000000000000000"},
        {-1e21, "-1000000000000000000000"},
        {1.5e22, "15000000000000000000000"},
        // 2^70: the shortest digits that read back, then zeros, as below 1e21.
        {1180591620717411303424.0, "1180591620717411300000"},
        {1e-7, "1e-7"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainNumberText(c.value), QString::fromLatin1(c.text)) << c.text;

    // The largest double is about 1.797e308, which takes 309 digits before the decimal point: the
    // 17 significant ones checked here, followed by 292 zeros. Reading them back must not overflow
    // to infinity.
    const QString largest = plainNumberText(std::numeric_limits<double>::max());
    EXPECT_TRUE(largest.startsWith(QLatin1String("17976931348623157")));
    EXPECT_EQ(largest.size(), 309);
    EXPECT_EQ(largest.toDouble(), std::numeric_limits<double>::max());
}

// Zeros are dropped only from the front, so ff000000 keeps all eight digits, while 0x0000cc is the
// same number as 0xcc and gives the same text. Zero keeps one digit, so the result is not empty.
TEST(HexWithoutLeadingZeros, Cases) {
    EXPECT_EQ(hexWithoutLeadingZeros(0xff000000u), "ff000000");
    EXPECT_EQ(hexWithoutLeadingZeros(0xccu), "cc");
    EXPECT_EQ(hexWithoutLeadingZeros(0x0000ccu), "cc");
    EXPECT_EQ(hexWithoutLeadingZeros(0u), "0");
    EXPECT_EQ(hexWithoutLeadingZeros(0xffffffffu), "ffffffff");
}

// Reading takes an optional single sign and the digits right after it, and stops at the first
// other character: "12abc" gives 12, "3.9" gives 3 and "1e+21" gives 1. Without a digit in that
// place the result is 0, which covers a leading blank and a doubled sign. Values outside the
// 64-bit range stop at the nearest limit.
TEST(ReadInteger, Texts) {
    // The table tests both limits at their edge: 9223372036854775807 fits exactly, and one more
    // must stay at the highest value instead of wrapping to a negative one.
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    const struct {
        const char* text;
        qint64 expected;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+5", 5},
        {"12abc", 12},
        {"007", 7},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {" 5", 0},
        {"3.9", 3},
        {"1e+21", 1},
        {"--1", 0},
        {"9223372036854775807", highest},
        {"9223372036854775808", highest},
        {"-9223372036854775808", lowest},
        {"-99999999999999999999999", lowest},
        {"99999999999999999999999", highest},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readInteger(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// A number is first turned into text and then read like any other text, so its fraction is cut off
// and not rounded: -3.9 becomes "-3.9" and reads as -3.
TEST(ReadInteger, NumbersGoThroughTheirText) {
    EXPECT_EQ(readInteger(QJsonValue(12)), 12);
    EXPECT_EQ(readInteger(QJsonValue(-3.9)), -3);
    // Through the plain digits of a room message, so a huge number saturates instead of reading
    // the digit before an exponent.
    EXPECT_EQ(readInteger(QJsonValue(1e21)), std::numeric_limits<qint64>::max());
    EXPECT_EQ(readInteger(QJsonValue(-1e300)), std::numeric_limits<qint64>::min());
    // This value is not integral, so its text is "5e-7" and reading stops at the exponent. The
    // result is 5, although the number itself is close to zero.
    EXPECT_EQ(readInteger(QJsonValue(5e-7)), 5);
    EXPECT_EQ(readInteger(QJsonValue("17 apples")), 17);
    // Booleans, null, undefined and arrays give 0 instead of being converted. An array that holds
    // the single number 1 is not unwrapped either.
    EXPECT_EQ(readInteger(QJsonValue(true)), 0);
    EXPECT_EQ(readInteger(QJsonValue()), 0);
    EXPECT_EQ(readInteger(QJsonValue(QJsonValue::Undefined)), 0);
    EXPECT_EQ(readInteger(QJsonValue(QJsonArray{1})), 0);

    EXPECT_EQ(readInteger(QVariant(12)), 12);
    // 2^40 is 1099511627776, beyond 32 bits, so a detour through int would lose it.
    EXPECT_EQ(readInteger(QVariant(qint64(1) << 40)), qint64(1) << 40);
    // An unsigned value above the signed maximum must saturate. A plain conversion to qint64 would
    // turn it into -1.
    EXPECT_EQ(readInteger(QVariant(std::numeric_limits<quint64>::max())), std::numeric_limits<qint64>::max());
    // To C++ and QVariant, unsigned long is a type of its own even where it is as wide as quint64,
    // so it needs its own case.
    EXPECT_EQ(readInteger(QVariant::fromValue(std::numeric_limits<unsigned long>::max())),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(readInteger(QVariant::fromValue<short>(-7)), -7);
    EXPECT_EQ(readInteger(QVariant(true)), 0) << "a boolean is no number";
    EXPECT_EQ(readInteger(QVariant(2.75)), 2);
    // NaN has no digits to read and ends up as 0, the same answer as for an absent value.
    EXPECT_EQ(readInteger(QVariant(std::nan(""))), 0);
    EXPECT_EQ(readInteger(QVariant(QStringLiteral("-15x"))), -15);
    // A JSON value inside a variant is looked into, and its number is read. isNumber, in contrast,
    // answers false for such a variant.
    EXPECT_EQ(readInteger(QVariant(QJsonValue(8))), 8);
    EXPECT_EQ(readInteger(QVariant()), 0);
}

// The second argument is the exact length required, not a minimum. Each rejected text differs from
// an accepted one in a single respect, so a failure points to the rule that broke.
TEST(IsDigestText, ExactlySoManyLowerCaseHexDigits) {
    EXPECT_TRUE(isDigestText(u"0123456789abcdef", 16));
    EXPECT_FALSE(isDigestText(u"0123456789abcdef", 15)) << "too long";
    EXPECT_FALSE(isDigestText(u"0123456789abcde", 16)) << "too short";
    EXPECT_FALSE(isDigestText(u"0123456789ABCDEF", 16)) << "upper case";
    EXPECT_FALSE(isDigestText(u"0123456789abcdeg", 16)) << "not a digit";
    EXPECT_FALSE(isDigestText(u"012345678 abcdef", 16)) << "a blank";
    // Ties the two helpers together: what md5Hex writes has to pass as a digest of 32 digits.
    EXPECT_TRUE(isDigestText(md5Hex("x"), 32));
}

// QVariant gives each C++ integer type its own type id, so a check that lists only int and double
// would miss short or unsigned long. Text made of digits does not count as a number, and neither
// does a boolean.
TEST(IsNumber, EveryNumericTypeAndNothingElse) {
    const struct {
        QVariant value;
        bool expected;
        const char* label;
    } variants[] = {
        {QVariant::fromValue<short>(-3), true, "short"},
        {QVariant::fromValue<unsigned short>(3), true, "unsigned short"},
        {QVariant::fromValue<signed char>(-3), true, "signed char"},
        {QVariant::fromValue<unsigned char>(3), true, "unsigned char"},
        {QVariant::fromValue<int>(-3), true, "int"},
        {QVariant::fromValue<uint>(3), true, "uint"},
        {QVariant::fromValue<long>(-3), true, "long"},
        {QVariant::fromValue<unsigned long>(3), true, "unsigned long"},
        {QVariant::fromValue<qlonglong>(-3), true, "long long"},
        {QVariant::fromValue<qulonglong>(3), true, "unsigned long long"},
        {QVariant::fromValue<float>(0.5f), true, "float"},
        {QVariant::fromValue<double>(0.5), true, "double"},
        {QVariant(), false, "absent"},
        {true, false, "bool"},
        {QStringLiteral("3"), false, "text"},
        {QVariant(QJsonValue(3)), false, "json value"},
    };
    for (const auto& c : variants)
        EXPECT_EQ(isNumber(c.value), c.expected) << c.label;
}

// The fraction is dropped first, then the rest is taken modulo 2^32. So -1.9 becomes -1 and wraps
// to 4294967295, and 4294967297.5 becomes 2^32 + 1 and wraps to 1. NaN and infinity give 0. A bare
// cast would not do, since C++ leaves it undefined for values outside the target's range.
TEST(WrapToUint32, TruncatesTowardZeroAndWraps) {
    const struct {
        double value;
        std::uint32_t expected;
    } cases[] = {
        {0, 0},
        {1.9, 1},
        {-1.9, 4294967295u},
        {4294967296.0, 0},
        {4294967297.5, 1},
        {-4294967296.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapToUint32(c.value), c.expected) << c.value;
}

// False-like are absent and null values, false, zero of a numeric type, NaN and empty text. The
// rest counts as true, including texts such as "0" and "false" and containers without elements.
TEST(IsTrueLike, FalseLikeValuesAndTheRest) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An empty QByteArray counts as true although an empty QString does not. A JSON value inside a
    // variant is judged by its content: JSON null is false-like, JSON 3 is not.
    const struct {
        QVariant value;
        bool expected;
        const char* label;
    } variants[] = {
        {QVariant(), false, "absent"},
        {QVariant::fromValue(nullptr), false, "null"},
        {false, false, "false"},
        {0, false, "0"},
        {0.0, false, "0.0"},
        {-0.0, false, "-0.0"},
        {nan, false, "NaN"},
        {QString(), false, "null text"},
        {QStringLiteral(""), false, "empty text"},
        {true, true, "true"},
        {-1, true, "-1"},
        {0.5, true, "0.5"},
        {QVariant::fromValue<short>(0), false, "short 0"},
        {QVariant::fromValue<float>(0.25f), true, "float 0.25"},
        {QStringLiteral("0"), true, "text 0"},
        {QStringLiteral("false"), true, "text false"},
        {QVariantList{}, true, "empty list"},
        {QVariantMap{}, true, "empty record"},
        {QByteArray(), true, "byte array"},
        {QVariant(QJsonValue()), false, "json null in variant"},
        {QVariant(QJsonValue(3)), true, "json 3 in variant"},
    };
    for (const auto& c : variants)
        EXPECT_EQ(isTrueLike(c.value), c.expected) << c.label;

    // The JSON overload must agree with the variant one. Undefined and null are separate kinds of
    // QJsonValue, so both are listed.
    const struct {
        QJsonValue value;
        bool expected;
        const char* label;
    } jsonValues[] = {
        {QJsonValue(QJsonValue::Undefined), false, "undefined"},
        {QJsonValue(), false, "null"},
        {false, false, "false"},
        {0, false, "0"},
        {"", false, "empty text"},
        {"0", true, "text 0"},
        {1, true, "1"},
        {true, true, "true"},
        {QJsonArray{}, true, "empty array"},
        {QJsonObject{}, true, "empty object"},
    };
    for (const auto& c : jsonValues)
        EXPECT_EQ(isTrueLike(c.value), c.expected) << c.label;
}
