// SPDX-License-Identifier: MIT
#include "draw/XBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace vorel {
namespace {

// Pins the base-94 number format from both sides: exact texts for known numbers, the digit
// alphabet, a round trip, and values for malformed words. Encoding pads to a minimum width and
// decoding wraps modulo 2^32, so the expected values depend on unsigned 32-bit arithmetic.
struct EncodeCase {
    double num;
    int count;
    const char* text;
};

TEST(XBase, EncodesKnownValues) {
    const EncodeCase cases[] = {
        {0, 1, "0"},
        {0, 4, "0000"},
        {20, 1, "k"},
        {20, 4, "000k"},
        {62, 1, ","},
        {64, 1, "\\"},
        {92, 1, " "},
        {93, 1, "_"},
        {94, 1, "10"}, // the width is a minimum, never a limit
        {8835, 2, "__"},
        {8836, 2, "100"},
        {4278190080.0, 1, "S#&mE"}, // opaque black
        {4294967295.0, 1, "T11?F"},
        // Real numbers are truncated toward zero, then wrapped modulo 2^32.
        {12.7, 1, "c"},
        {99.99, 1, "15"},
        {-1.5, 1, "T11?F"},
        {-1, 1, "T11?F"},
        {4294967296.0 + 5, 1, "5"},
        {std::nan(""), 2, "00"},
        {std::numeric_limits<double>::infinity(), 1, "0"},
        {-std::numeric_limits<double>::infinity(), 1, "0"},
    };
    for (const EncodeCase& c : cases)
        EXPECT_EQ(XBase::encode(c.num, c.count), QString::fromLatin1(c.text))
            << c.num << " width " << c.count;
}

TEST(XBase, AlphabetIsPrintableAsciiWithoutFullStop) {
    // Printable ASCII has 95 codes, and leaving out the full stop gives 94. The size check
    // together with the loop also rules out duplicates and characters from elsewhere.
    EXPECT_EQ(XBase::ALPHABET.size(), XBase::BASE);
    for (char16_t code = 0x20; code <= 0x7E; ++code)
        EXPECT_EQ(XBase::ALPHABET.contains(QChar(code)), code != u'.') << int(code);
}

// The round trip over every digit boundary and a deterministic sample of the whole range.
TEST(XBase, EveryValueSurvivesEncodeThenDecode) {
    std::vector<std::uint32_t> values = {0,    1,      93,     94,       95,       8835,
                                         8836, 830583, 830584, 78074895, 78074896, 4294967295u};
    // The fixed seed makes a failing value reproducible.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i)
        values.push_back(random());
    for (std::uint32_t value : values) {
        const QString text = XBase::encode(value);
        // 94^4 is 78074896 and 94^5 exceeds 2^32, so five digits hold the largest value.
        EXPECT_LE(text.size(), 5);
        EXPECT_EQ(XBase::decode(text), value) << value;
        // Padding adds leading zero digits, which must not change the value.
        EXPECT_EQ(XBase::decode(XBase::encode(value, 7)), value) << value;
    }
}

// A character outside the alphabet counts as digit -1 and the sum wraps, so a lone one gives 2^32
// - 1.
TEST(XBase, DecodesMalformedWordsWithoutRejecting) {
    const struct {
        QString word;
        std::uint32_t value;
    } cases[] = {
        {"", 0},
        {"0000", 0},
        {".", 4294967295u},                           // digit -1
        {"a.", 939},                                  // 10 * 94 - 1
        {QString::fromUtf8("\xC3\xA9"), 4294967295u}, // outside ASCII
        {QString(QChar(0x01)), 4294967295u},          // control character
        {"1000000", 2675013696u},                     // 94^6 wraps modulo 2^32
        {"..", 4294967201u},                          // -94 - 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(XBase::decode(c.word), c.value) << c.word.toStdString();
}

// 100500 is 11 * 94^2 + 35 * 94 + 14, giving digits 0, b, z, e. The fixed width lets the two
// fields be joined without a separator.
TEST(XBase, PencilPointIsTwoFourDigitFields) {
    // (100.5, 200.25) at magnification 1000, written as width-4 fields.
    EXPECT_EQ(XBase::encode(100.5 * 1000, 4) + XBase::encode(200.25 * 1000, 4), "0bze0m,u");
}

} // namespace
} // namespace vorel
