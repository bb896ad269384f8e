// SPDX-License-Identifier: MIT
#include "locale/StringUtils.h"

#include <gtest/gtest.h>

#include <QPointF>
#include <QRectF>

using vorel::StringUtils;

// Runs tables of cases through the text helpers, one helper to a test, and names the expected text
// of a row that fails. In align the length is a minimum reached with whole copies of the pad: "a"
// padded with "xy" to 4 goes from 1 to 3 to 5 characters and stays "xyxya". An empty pad leaves
// the text as it is.
TEST(StringUtils, AlignPadsFromTheLeftAndNeverCuts) {
    struct Case {
        QVariant value;
        const char* pad;
        unsigned length;
        const char* expected;
    };
    const Case cases[] = {
        {7, "0", 2, "07"},        {123, "0", 2, "123"}, {"a", "xy", 4, "xyxya"}, {"", "0", 3, "000"},
        {"7f", "0", 6, "00007f"}, {-5, "0", 3, "0-5"},  {7, "0", 0, "7"},        {7, "", 5, "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtils::align(c.value, QString::fromUtf8(c.pad), c.length),
                  QString::fromUtf8(c.expected))
            << c.expected;
}

// A minus sign counts as a character: "-123456" has seven, so cutting threes from the right leaves
// "-" as a group of its own. A count of 0 means no grouping.
TEST(StringUtils, SeparateGroupsFromTheRight) {
    struct Case {
        QVariant value;
        int count;
        const char* separator;
        const char* expected;
    };
    const Case cases[] = {
        {1234567, 3, ",", "1,234,567"}, {123456, 3, ",", "123,456"},     {123, 3, ",", "123"},
        {-123456, 3, ",", "-,123,456"}, {"abcde", 2, "--", "a--bc--de"}, {"", 3, ",", ""},
        {1234, 0, ",", "1234"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtils::separate(c.value, c.count, QString::fromUtf8(c.separator)),
                  QString::fromUtf8(c.expected))
            << c.expected;
}

// Lists join their items' text with a bare comma, and an invalid QVariant still gives text,
// "null".
TEST(StringUtils, TextFormsOfValues) {
    const std::pair<QVariant, const char*> cases[] = {
        {QVariant(), "null"},
        {true, "true"},
        {42, "42"},
        {-1.5, "-1.5"},
        {1e21, "1e+21"},
        {QStringLiteral("text <b>"), "text <b>"},
        {QVariantList{1, "a", 2.5}, "1,a,2.5"},
        {QStringList{"x", "y"}, "x,y"},
        {QPointF(1.5, -2), "(x=1.5, y=-2)"},
        {QRectF(0, 1, 10, 20.5), "(x=0, y=1, w=10, h=20.5)"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(StringUtils::toText(value), QString::fromUtf8(expected)) << expected;
    EXPECT_EQ(StringUtils::toText(StringUtils::toVariant("chars")), QStringLiteral("chars"));
}
