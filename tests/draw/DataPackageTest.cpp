// SPDX-License-Identifier: MIT
#include "draw/DataPackage.h"

#include <gtest/gtest.h>

namespace vorel {
namespace {

void expectRoundTrip(const QStringList& headers, const QString& data) {
    const QString text = DataPackage::encode(headers, data);
    const DataPackage package = DataPackage::decode(text);
    EXPECT_EQ(package.headers, headers) << text.toStdString();
    EXPECT_EQ(package.data, data) << text.toStdString();
}

TEST(DataPackage, RoundTrips) {
    expectRoundTrip({}, "");
    expectRoundTrip({}, "xyz");
    expectRoundTrip({""}, "");
    expectRoundTrip({"", "", ""}, "0");
    // Digits, quotation marks and blanks inside the parts do not confuse the reader.
    expectRoundTrip({"0", "2", "\"", " 01k"}, "205 \"\\");
    expectRoundTrip({QString(8835, 'x'), "k"}, QString(10000, '_'));
    QStringList many;
    for (int i = 0; i < 93; ++i)
        many.append(QString(i, 'a'));
    expectRoundTrip(many, "body");
}

TEST(DataPackage, EncodesTheDocumentedLayout) {
    EXPECT_EQ(DataPackage::encode({"S#&mE", "k"}, "0bze0m,u"), "205S#&mE01k0bze0m,u");
    EXPECT_EQ(DataPackage::encode({}, ""), "0");
}

TEST(DataPackage, DecodesTruncatedAndGarbageInput) {
    const struct {
        QString source;
        QStringList headers;
        QString data;
    } cases[] = {
        {"", {}, ""},
        {"0", {}, ""},
        {"0xyz", {}, "xyz"},
        {"1", {""}, ""},
        {"1a", {""}, ""},      // a length digit but no header text
        {"105ab", {"ab"}, ""}, // header cut short by the end of the text
        {"201a01b", {"a", "b"}, ""},
        {"305ab", {"ab", "", ""}, ""},
        {".abc", {}, "abc"},   // count -1 reads no headers
        {"1..xy", {""}, "xy"}, // length -95 reads an empty header, position moves past the digits
        {"2.002abcd", {"", "ab"}, "cd"},
    };
    for (const auto& c : cases) {
        const DataPackage package = DataPackage::decode(c.source);
        EXPECT_EQ(package.headers, c.headers) << c.source.toStdString();
        EXPECT_EQ(package.data, c.data) << c.source.toStdString();
    }
}

} // namespace
} // namespace vorel
