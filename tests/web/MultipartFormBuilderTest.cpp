// SPDX-License-Identifier: MIT
#include "web/MultipartFormBuilder.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vorel {
namespace {

// The arguments of one addPart() call.
struct Part {
    QString name;
    QVariant data;
    // Empty for a plain field; a value adds the filename attribute to the part's header.
    std::optional<QString> fileName;
};

struct BodyCase {
    const char* what;
    std::vector<Part> parts;
    QByteArray expected;
};

TEST(MultipartFormBuilder, WritesTheBodyByteForByte) {
    // The length of 8 keeps the zero byte and what follows it. The line break inside the data
    // shows that file content is copied without escaping or conversion.
    const QByteArray png("\x89PNG\r\n\x00\xff", 8);
    const std::vector<BodyCase> cases = {
        {"no parts: the first delimiter alone", {}, "--B\r\n"},
        {"fields and a file, no closing delimiter",
         {{"id", QStringLiteral("42"), {}},
          {"rk", QStringLiteral("k,ey"), {}},
          {"img", png, QStringLiteral("img")}},
         "--B\r\n"
         "Content-disposition: form-data; name=\"id\"\r\n\r\n42\r\n--B\r\n"
         "Content-disposition: form-data; name=\"rk\"\r\n\r\nk,ey\r\n--B\r\n"
         "Content-disposition: form-data; name=\"img\"; filename=\"img\"\r\n\r\n" +
             png + "\r\n--B\r\n"},
        {"numbers by their shortest text",
         {{"lpt", 1, {}}, {"scale", 2.5, {}}, {"whole", 3.0, {}}},
         "--B\r\n"
         "Content-disposition: form-data; name=\"lpt\"\r\n\r\n1\r\n--B\r\n"
         "Content-disposition: form-data; name=\"scale\"\r\n\r\n2.5\r\n--B\r\n"
         "Content-disposition: form-data; name=\"whole\"\r\n\r\n3\r\n--B\r\n"},
        {"texts as UTF-8, names unescaped",
         {{QStringLiteral("名\"前"), QStringLiteral("お絵かき"), {}}},
         "--B\r\nContent-disposition: form-data; name=\"" + QStringLiteral("名\"前").toUtf8() + "\"\r\n\r\n" +
             QStringLiteral("お絵かき").toUtf8() + "\r\n--B\r\n"},
    };
    for (const BodyCase& c : cases) {
        // Parts pile up in a builder, so each case starts a new one. The fixed boundary B makes
        // the expected bytes predictable.
        MultipartFormBuilder form(QStringLiteral("B"));
        for (const Part& part : c.parts)
            form.addPart(part.name, part.data, part.fileName);
        EXPECT_EQ(form.body(), c.expected) << c.what;
    }
}

TEST(MultipartFormBuilder, GeneratesThirtyHyphensAndTwoBase32Numbers) {
    // A base-32 digit holds 5 bits, so a 32-bit number needs at most 7 digits, and fewer when its
    // leading digits are zero. The boundary is therefore 32 to 44 characters long.
    const QRegularExpression shape(QStringLiteral("^-{30}[0-9a-v]{1,7}[0-9a-v]{1,7}$"));
    const MultipartFormBuilder first;
    const MultipartFormBuilder second;
    EXPECT_TRUE(shape.match(first.boundary()).hasMatch()) << first.boundary().toStdString();
    // The body has to use the same boundary that boundary() returns, since the receiver learns it
    // from there.
    EXPECT_EQ(first.body(), "--" + first.boundary().toUtf8() + "\r\n");
    // Two draws of 64 random bits agreeing would be a broken generator, not bad luck.
    EXPECT_NE(first.boundary(), second.boundary());
}

} // namespace
} // namespace vorel
