// SPDX-License-Identifier: MIT
#include "service/FormFields.h"

#include <gtest/gtest.h>

namespace vorel::service {
namespace {

// Pins down how form bodies are parsed into values and files, both multipart and URL-encoded, and
// which multipart bodies end in a FormError. On the wire two hyphens precede this boundary, so the
// delimiter in the bodies below reads "------b".
const QByteArray BOUNDARY = "----b";

TEST(FormFields, MultipartAsClientsWriteIt) {
    // Line ends, hyphens and a NUL inside a file, short of a whole delimiter.
    const QByteArray binary("\x89PNG\r\n-----x\r\n\r\n\0end", 20);
    // The two spellings differ in header case, quoting, attribute order and the final delimiter,
    // yet must parse alike.
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"no closing delimiter, lower-case header",
         "------b\r\nContent-disposition: form-data; name=\"id\"\r\n\r\n7\r\n------b\r\n"
         "Content-disposition: form-data; name=\"img\"; filename=\"img\"\r\n\r\n" +
             binary + "\r\n------b\r\n"},
        {"closing delimiter, other headers",
         "------b\r\nCONTENT-DISPOSITION: form-data; name=id\r\nX-Other: 1\r\n\r\n7\r\n------b\r\n"
         "Content-Type: image/png\r\nContent-Disposition: form-data; filename=\"img\"; name=\"img\"\r\n\r\n" +
             binary + "\r\n------b--\r\n"},
    };
    for (const auto& c : cases) {
        const FormFields form = FormFields::fromMultipart(c.body, BOUNDARY);
        EXPECT_EQ(form.value("id"), "7") << c.name;
        // A part without a filename is a value, not a file.
        EXPECT_FALSE(form.hasFile("id")) << c.name;
        EXPECT_EQ(form.file("img"), binary) << c.name;
    }
    // A lone delimiter is a valid form without fields, unlike the empty body refused below.
    EXPECT_FALSE(FormFields::fromMultipart("------b\r\n", BOUNDARY).has("id"));
    EXPECT_EQ(FormFields::boundaryOf("multipart/form-data; boundary=----b"), BOUNDARY);
    EXPECT_EQ(FormFields::boundaryOf("Multipart/Form-Data; boundary=\"----b\""), BOUNDARY);
    EXPECT_TRUE(FormFields::boundaryOf("application/x-www-form-urlencoded").isEmpty());
}

TEST(FormFields, BrokenMultipartBodiesAreRefused) {
    // In order: nothing at all, a foreign delimiter, a delimiter with text stuck to it, no blank
    // line after the headers, no delimiter at the end, a part without a name, and 65 well-formed
    // parts, which are too many.
    const QByteArray cases[] = {
        "",
        "--other\r\n",
        "------bX",
        "------b\r\nContent-disposition: form-data; name=\"id\"\r\n7\r\n------b\r\n",
        "------b\r\nContent-disposition: form-data; name=\"id\"\r\n\r\n7 and no delimiter",
        "------b\r\nContent-disposition: form-data\r\n\r\n7\r\n------b\r\n",
        QByteArray("------b") +
            QByteArray("\r\nContent-disposition: form-data; name=\"a\"\r\n\r\nx\r\n------b").repeated(65),
    };
    for (const QByteArray& body : cases)
        EXPECT_THROW(FormFields::fromMultipart(body, BOUNDARY), FormError) << body.left(60).toStdString();
}

TEST(FormFields, UrlEncodedFields) {
    const FormFields form =
        FormFields::fromUrlEncoded("id=7&keyword=ume+to%20sakura%2B&empty=&flag&id=8&%E6%A2%85=%E6%A1%9C");
    // The first of two equal names wins, so the later id=8 is not seen.
    EXPECT_EQ(form.value("id"), "7");
    // Plus signs must become spaces before percent codes are decoded, or the %2B would end up as a
    // space too.
    EXPECT_EQ(form.value("keyword"), "ume to sakura+");
    EXPECT_TRUE(form.has("empty"));
    EXPECT_TRUE(form.has("flag"));
    // Names are decoded like values, as UTF-8.
    EXPECT_EQ(form.value(QString::fromUtf8("梅")), QString::fromUtf8("桜"));
}

} // namespace
} // namespace vorel::service
