// SPDX-License-Identifier: MIT
#include "room/Km2Writer.h"
#include "room/Km2File.h"
#include "room/PlainMessageLine.h"

#include <gtest/gtest.h>

#include <QString>

#include <stdexcept>

namespace {

using vorel::Km2MessageBatch;
using vorel::Km2Writer;
using vorel::VorelData;

// Feeds the same message lines to two batches, one through the direct line reader and one through
// the general JSON parser, and requires identical files from both. Each line must also be accepted
// by both or refused by both with the same reason. The helpers build long texts, add a line by
// either route and turn a finished batch into file bytes.
QByteArray repeated(const char* text, int times) {
    QByteArray all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// What the line did to the batch: nothing, and the reason, when it was refused.
std::string addTo(Km2MessageBatch& batch, QByteArrayView line, bool straight) {
    // Only std::runtime_error counts as a refusal; another kind of exception escapes and fails the
    // test. An empty result means the line was accepted.
    try {
        if (straight)
            batch.addJsonLine(line);
        else
            batch.add(VorelData::fromJsonText(line));
    } catch (const std::runtime_error& refused) {
        return refused.what();
    }
    return {};
}

QByteArray fileOf(Km2MessageBatch&& batch) {
    // The size has to be read before the batch is moved into write(). The batch is used up
    // afterwards.
    Km2Writer writer(vorel::Km2Log::VERSION, 1920, 1080, batch.size());
    writer.write(std::move(batch));
    return writer.finish();
}

} // namespace

// Lines in the plain form are read straight into the encoding; the file must be the one written
// from what the JSON reader reads, for those lines and the ones left to it alike, texts and member
// names referenced across lines of both kinds.
TEST(Km2Writer, JsonLinesReadStraightGiveTheFileOfTheParsedMessages) {
    // Texts around 64 UTF-16 units: 32 emoji make 64 units in 128 bytes, and 22 kana make 66 bytes
    // but only 22 units. The rows also use the 64-unit texts with one more character added.
    const QByteArray emoji32 = repeated("😀", 32);
    const QByteArray ascii64 = repeated("x", 64);
    const QByteArray kana22 = repeated("ゆ", 22);
    const QByteArray kana64 = repeated("ゆ", 64);
    // plain says whether the direct reader takes the line itself. The false rows mix valid JSON,
    // such as escapes, fractions and repeated names, with broken input such as a raw tab in a
    // string or a line cut short.
    const struct {
        QByteArray line;
        bool plain;
    } table[] = {
        {R"({"sign":"b9e6","code":"roomDrawData","data":"0002,3ZV:43BR","request":{"index":1,"sid":"3f2a","userScreenName":"ゆき","uid":"7f3a"}})",
         true},
        {R"({"request":{"index":2,"sid":"3f2a","userScreenName":"ゆき","uid":"7f3a"},"data":"0002,x","code":"roomDrawData","sign":"c0ff"})",
         true},
        {R"( { "code" : "n" , "request" : { "zero":0,"one":-1,"int":268435455,"beyond":268435456,"low":-268435456,"max":123456789012345 } } )",
         true},
        {R"({"request":{"B":true,"a":false,"_":null,"aa":"","a_":"ゆき","Z1":"z"},"sign":null,"data":null})",
         true},
        {"{\"code\":\"" + emoji32 + "\",\"data\":\"" + emoji32 + "😀\",\"sign\":\"" + kana22 + "\"}", true},
        {"{\"code\":\"" + kana64 + "\",\"data\":\"" + kana64 + "ゆ\"}", true},
        {"{\"code\":\"" + ascii64 + "\",\"data\":\"" + ascii64 + "x\",\"request\":{\"" + ascii64 + "\":\"" +
             ascii64 + "\"}}",
         true},
        {R"({"code":"empty","request":{}})", true},
        {R"({"code":"none","request":null})", true},
        {R"({})", true},
        {R"({"code":"ゆき","data":"\u00e9\ud83d\ude00\n"})", false},
        {R"({"code":"n","request":{"half":0.5,"exp":1e2,"neg0":-0,"long":1234567890123456}})", false},
        {R"({"code":"dup","request":{"k":1,"k":"two"}})", false},
        {R"({"code":"dup","code":"dup2"})", false},
        {R"({"code":"nested","request":{"record":{"a":[1]}},"extra":1})", false},
        {R"({"code":12.5,"data":7,"request":[1,2]})", false},
        {R"({"request":{"":"unnamed"}})", false},
        {"{\"code\":\"\xC0\xAF\"}", false},
        {"{\"code\":\"tab\there\"}", false},
        {R"({"code":)", false},
        {R"([1])", false},
        {R"({"code":"x"} {})", false},
    };
    Km2MessageBatch straight;
    Km2MessageBatch parsed;
    // One reader serves all rows, so a line it gives up on must not affect how it reads the next.
    vorel::PlainMessageLine plain;
    // In the second round the texts and names have already occurred, and good lines follow refused
    // ones. Anything a refused line left behind in one batch would make the files differ.
    for (int round = 0; round < 2; ++round) {
        for (const auto& row : table) {
            EXPECT_EQ(plain.read(row.line), row.plain) << row.line.toStdString();
            EXPECT_EQ(addTo(straight, row.line, true), addTo(parsed, row.line, false))
                << row.line.toStdString();
        }
    }
    // Checked first because both batches are moved away below, and a differing count is easier to
    // understand than differing bytes.
    ASSERT_EQ(straight.size(), parsed.size());
    EXPECT_EQ(fileOf(std::move(straight)), fileOf(std::move(parsed)));
}
