// SPDX-License-Identifier: MIT
#include "room/VorelData.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vorel {
namespace {

// Expected digests are MD5 of the serial text written beside them, computed independently.
TEST(VorelData, SignsTheSortedSerialText) {
    // The serial text is printed when a row fails and is not compared itself; the digest is what
    // pins down order and number format.
    const struct {
        VorelData message;
        const char* serial;
        const char* sign;
    } cases[] = {
        {VorelData::create("join", QJsonObject{{"roomName", "42_k7"}, {"maxTime", 10}}),
         "join,null,[maxTime:10,roomName:42_k7]", "bc8a178a19fc8a491b2264b1bebe13d7"},
        {VorelData::create("roomChat", QJsonObject{{"color", "ff000000"}}, QString("hi")),
         "roomChat,hi,[color:ff000000]", "ff53183a3e8105d0a52d45098dcc3fed"},
        {VorelData::create("roomRemoveList", QJsonObject{{"list", "3,4"}}), "roomRemoveList,null,[list:3,4]",
         "34e0cdcfe27a75910554892939c2aa8c"},
        // The colon takes part in the comparison: 0x32 sorts before 0x3A.
        {VorelData::create("roomUserInfo", QJsonObject{{"sid", "a"}, {"sid2", "b"}}),
         "roomUserInfo,null,[sid2:b,sid:a]", "4bbf7d89ea6fe005bdcb588d15d44b3c"},
        // Upper case before lower case; booleans, nulls and number texts.
        {VorelData::create(
             "c", QJsonObject{{"x", 1e21}, {"n", -2.5}, {"b", QJsonValue::Null}, {"a", true}, {"B", 1}}),
         "c,null,[B:1,a:true,b:null,n:-2.5,x:1000000000000000000000]", "76b6afe38a82ab3d1912cbee5f9a3f0a"},
        // An integral value is plain digits however large.
        {VorelData::create("c", QJsonObject{{"big", 1180591620717411303424.0}, {"huge", -1.5e22}}),
         "c,null,[big:1180591620717411300000,huge:-15000000000000000000000]",
         "b9da364ccea94b792f525e291420db54"},
        // Colons inside keys and values still compare as part of the whole text.
        {VorelData::create("c", QJsonObject{{"a:b", 1}, {"a", ":c"}, {"a:", "y"}}),
         "c,null,[a::c,a::y,a:b:1]", "e1f517ff5127d8ddec34f58153d6fc0c"},
        {VorelData::create("c", QJsonObject{}, QString("")), "c,,[]", "85e0397ae9c32a1528545e66d5d36235"},
        {VorelData::create("c"), "c,null,[]", "8ea64dbdfbb6dc590e714fd24ffc1a26"},
        {VorelData::create("c", QJsonObject{}), "c,null,[]", "8ea64dbdfbb6dc590e714fd24ffc1a26"},
        {VorelData(), "null,null,[]", "51608af890c2471ca1ca28cf8c294fe8"},
        {VorelData::create("roomChat", std::nullopt, QString::fromUtf8("絵だよ")), "roomChat,絵だよ,[]",
         "e28f57aaec22a5c158abd77e2a0e3b8d"},
    };
    for (const auto& c : cases) {
        // The rows are constant and updateSign changes the message, so each round works on a copy.
        VorelData message = c.message;
        EXPECT_EQ(message.getHash(), QString::fromLatin1(c.sign)) << c.serial;
        // Computing the hash must not store it as a side effect; the sign is set by updateSign
        // alone.
        EXPECT_FALSE(message.sign.has_value());
        message.updateSign();
        EXPECT_EQ(message.sign, QString::fromLatin1(c.sign));
        EXPECT_TRUE(message.hasValidSign());
    }
}

TEST(VorelData, NumberAndTextOfTheSameCharactersSignAlike) {
    // The serial text carries no JSON types, so the number 5 and the text 5 both become x:5 and
    // share a digest, while 5.5 becomes x:5.5.
    EXPECT_EQ(VorelData::create("c", QJsonObject{{"x", 5}}).getHash(),
              VorelData::create("c", QJsonObject{{"x", "5"}}).getHash());
    EXPECT_NE(VorelData::create("c", QJsonObject{{"x", 5}}).getHash(),
              VorelData::create("c", QJsonObject{{"x", 5.5}}).getHash());
}

TEST(VorelData, ReceivedMembersBecomeTextsAndRequestKeepsItsTypes) {
    const VorelData message = VorelData::fromJsonText(
        R"({"code":7,"data":null,"sign":"ab","request":{"index":12,"sid":"s","ok":true,"none":null}})");
    EXPECT_EQ(message.code, "7");
    // A null must turn into an absent value and not into a text with the characters null, which
    // the conversion of the code 7 to a text might suggest.
    EXPECT_FALSE(message.data.has_value());
    EXPECT_EQ(message.sign, "ab");
    ASSERT_TRUE(message.request.has_value());
    // The types inside the request have to survive, because handlers read numbers and booleans
    // from it.
    EXPECT_TRUE(message.request->value("index").isDouble());
    EXPECT_EQ(message.request->value("index").toInt(), 12);
    EXPECT_TRUE(message.request->value("ok").isBool());
    EXPECT_TRUE(message.request->value("none").isNull());

    // A missing data member and a null one sign alike; a missing request is none.
    const VorelData bare = VorelData::fromJsonText(R"({"code":"c"})");
    EXPECT_FALSE(bare.request.has_value());
    EXPECT_FALSE(bare.data.has_value());
    // Both sides serialize to c,null,[] since an empty request and a missing one give the same
    // brackets. The empty text on the next line gives c,,[] and therefore another digest.
    EXPECT_EQ(bare.getHash(), VorelData::fromJsonText(R"({"code":"c","data":null,"request":{}})").getHash());
    EXPECT_NE(bare.getHash(), VorelData::fromJsonText(R"({"code":"c","data":""})").getHash());
}

TEST(VorelData, RejectsTextsThatAreNotOneObject) {
    // Being valid JSON is not enough: the array and the single text parse but are not objects. The
    // last text rules out a parser that stops at the closing brace.
    for (const char* text : {"", "{", "[1,2]", "\"code\"", "{\"code\":\"c\"} trailing"})
        EXPECT_THROW(VorelData::fromJsonText(text), MessageFormatError) << text;
}

TEST(VorelData, FramesWithABigEndianLengthPrefix) {
    VorelData message =
        VorelData::create("roomChat", QJsonObject{{"color", "ff000000"}, {"n", 3}}, QString("\"hi\""));
    message.updateSign();
    const QByteArray framed = message.frame();
    const QByteArray json = framed.mid(2);
    ASSERT_GE(framed.size(), 2);
    // The high byte comes first: a length of 300 is 0x012C, sent as 0x01 and 0x2C, and (1 << 8) |
    // 0x2C is 300 again. The casts matter where char is signed, as a byte like 0xFF would
    // otherwise become -1.
    EXPECT_EQ((static_cast<unsigned char>(framed[0]) << 8) | static_cast<unsigned char>(framed[1]),
              json.size());

    const QJsonObject object = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(object.size(), 4);
    EXPECT_TRUE(object.value("request").toObject().value("n").isDouble());
    const VorelData back = VorelData::fromJson(object);
    EXPECT_EQ(back.code, message.code);
    EXPECT_EQ(back.data, message.data);
    EXPECT_EQ(back.request, message.request);
    // The sign is recomputed from the parsed members, so this fails if framing changes a value or
    // its number format on the way.
    EXPECT_TRUE(back.hasValidSign());

    // Unset members are written as null and not left out. A missing key would give an undefined
    // value, for which isNull is false.
    const QJsonObject nulls = QJsonDocument::fromJson(VorelData::create("join").frame().mid(2)).object();
    EXPECT_TRUE(nulls.value("data").isNull());
    EXPECT_TRUE(nulls.value("request").isNull());
    EXPECT_TRUE(nulls.value("sign").isNull());
}

TEST(VorelData, RefusesToFrameMoreThan65535Bytes) {
    VorelData message = VorelData::create("roomDrawData", QJsonObject{}, QString());
    message.updateSign();
    // Measured with an empty but present text, the overhead already includes the two quotation
    // marks around data, so each letter a added below costs exactly one byte.
    const qsizetype overhead = message.toJsonText().size();
    // The sign is not renewed for the new data. It keeps its length, so the size still adds up,
    // and framing does not object to a sign that no longer fits.
    message.data = QString(VorelData::MAX_FRAME_PAYLOAD - overhead, 'a');
    const QByteArray largest = message.frame();
    // The payload of 65535 bytes fills the two-byte prefix completely, 0xFFFF, and the prefix
    // itself adds 2.
    EXPECT_EQ(largest.size(), 65537);
    EXPECT_EQ(static_cast<unsigned char>(largest[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(largest[1]), 0xFF);

    // Escapes count: one quotation mark more is two bytes more of JSON text.
    message.data = *message.data + QLatin1Char('"');
    // The quotation mark is escaped with a backslash, so the text grows to 65537 bytes and no
    // longer fits the prefix.
    EXPECT_THROW(message.frame(), FrameTooLongError);
}

} // namespace
} // namespace vorel
