// SPDX-License-Identifier: MIT
#include "room/Km2File.h"

#include "platform/codec/Amf3Encoder.h"
#include "platform/codec/Zlib.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <zlib.h>

namespace vorel {
namespace {

using platform::Amf3Value;

// Runs room logs through the file format in both directions. Whole logs go through encodeKm2 and
// back through decodeKm2, while hand-built AMF3 trees are deflated behind a four-byte header by
// fileOf and given to the decoder alone. signedMessage fills in each entry's sign, so that the
// sign can be compared after the trip like the other fields. Damaged files and a file over its
// size limit must end in a Km2FormatError instead. The tests share no state and can run in any
// order.
VorelData signedMessage(const QString& code, std::optional<QJsonObject> request,
                        std::optional<QString> data) {
    VorelData message = VorelData::create(code, std::move(request), std::move(data));
    message.updateSign();
    return message;
}

QByteArray fileOf(const QByteArray& amf, quint8 version = 5) {
    // The explicit length keeps the three zero bytes. Read as a C string, the literal would end at
    // its first zero and the version byte would come first in the file.
    return QByteArray("\0\0\0", 3) + char(version) + platform::deflate(amf);
}

void expectSameMessages(const std::vector<VorelData>& actual, const std::vector<VorelData>& expected) {
    // A failed size check returns from this helper only, not from the calling test, and keeps the
    // loop from indexing past the end of expected.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].sign, expected[i].sign) << i;
        EXPECT_EQ(actual[i].code, expected[i].code) << i;
        EXPECT_EQ(actual[i].data, expected[i].data) << i;
        EXPECT_EQ(actual[i].request, expected[i].request) << i;
    }
}

// The four messages cover a null member, text outside ASCII, absent data, an absent request, a
// fraction, a boolean and characters that JSON escapes. 1e12 does not fit AMF3's 29-bit integer,
// so it has to travel as a double.
TEST(Km2File, RoundTripKeepsMessagesValueTypesAndVersion) {
    Km2Log log;
    log.drawLog = {
        signedMessage(
            "roomDrawData",
            QJsonObject{
                {"index", 12}, {"sid", "a1b2"}, {"userScreenName", "名前"}, {"roundId", QJsonValue()}},
            "000205S#&mE01k0bze0m,u0bEI0mX,"),
        signedMessage("roomRemoveList", QJsonObject{{"list", "3,4"}}, std::nullopt),
        signedMessage("roomDrawData", QJsonObject{{"index", 2.5}, {"flag", true}, {"big", 1e12}}, "\"\\ "),
        signedMessage("roomDrawClear", std::nullopt, std::nullopt),
    };
    const QByteArray file = encodeKm2(log);
    EXPECT_EQ(file.left(4), QByteArray("\0\0\0\5", 4));

    const Km2Log back = decodeKm2(file);
    EXPECT_EQ(back.version, 5);
    // The log set neither size nor version, so these are the defaults of Km2Log after a trip
    // through the file.
    EXPECT_EQ(back.canvasWidth, 1920);
    EXPECT_EQ(back.canvasHeight, 1080);
    expectSameMessages(back.drawLog, log.drawLog);
    // A number stays a number, so the sign of a replayed message is the one it was received with.
    EXPECT_TRUE(back.drawLog[0].request->value("index").isDouble());
    EXPECT_TRUE(back.drawLog[0].hasValidSign());

    // A log without messages must still be written with its drawLog, because the decoder refuses a
    // file that has none.
    Km2Log other;
    other.version = 6;
    EXPECT_EQ(decodeKm2(encodeKm2(other)).version, 6);
    EXPECT_TRUE(decodeKm2(encodeKm2(other)).drawLog.empty());
}

TEST(Km2File, ReadsDynamicMembersInAnyOrderAndSkipsEntriesThatAreNotObjects) {
    // The entry has no sign, and decoding must leave it absent rather than work one out.
    const QJsonObject entry{{"request", QJsonObject{{"index", 7}}}, {"data", "00"}, {"code", "roomDrawData"}};
    const QJsonObject root{
        {"drawLog", QJsonArray{entry, 5, "text", entry}}, {"canvasHeight", 300}, {"canvasWidth", 400}};
    const Km2Log log = decodeKm2(fileOf(platform::Amf3Encoder::encode(Amf3Value::fromJson(root))));
    EXPECT_EQ(log.canvasWidth, 400);
    EXPECT_EQ(log.canvasHeight, 300);
    ASSERT_EQ(log.drawLog.size(), 2u);
    // Index 1 is the fourth element of the list: the number and the text between the two records
    // leave no empty messages behind.
    EXPECT_EQ(log.drawLog[1].code, "roomDrawData");
    EXPECT_EQ(log.drawLog[1].data, "00");
    EXPECT_FALSE(log.drawLog[1].sign.has_value());
    EXPECT_EQ(log.drawLog[1].request->value("index").toInt(), 7);
}

TEST(Km2File, LongLogIsOneZlibStreamOfTheWholeLogsAmf3) {
    // Long enough for the compressor to cut it into several blocks.
    Km2Log log;
    log.canvasWidth = 800;
    log.canvasHeight = 600;
    // Every 97th entry from 5 on is a removal (i = 5 lists "2", i = 102 lists "99"), 999, 1999 and
    // so on are clears, and the rest are strokes. The ratio alternates between whole and
    // fractional numbers, and the stroke text varies in length: i = 1 appends 7919 twice, i = 40
    // appends its number once.
    for (int i = 0; i < 20'000; ++i) {
        if (i % 97 == 5)
            log.drawLog.push_back(
                signedMessage("roomRemoveList", QJsonObject{{"list", QString::number(i - 3)}}, std::nullopt));
        else if (i % 1000 == 999)
            log.drawLog.push_back(signedMessage("roomDrawClear", std::nullopt, std::nullopt));
        else
            log.drawLog.push_back(signedMessage(
                "roomDrawData",
                QJsonObject{{"index", i},
                            {"sid", "s" + QString::number(i % 7)},
                            {"userScreenName", "ゆき"},
                            {"ratio", i / 8.0}},
                "000205S#&mE01k0bze0m," + QString::number(i * 7919 % 100'000).repeated(1 + i % 40)));
    }
    const QByteArray file = encodeKm2(log);

    // The same bytes as the log built as a tree of values and encoded in one go.
    auto sealed = [](std::vector<QString> names) {
        // The sealed names are the whole record here. With dynamic left on, the AMF3 trait header
        // would carry another flag and the byte comparison below would fail.
        auto traits = std::make_shared<platform::Amf3Traits>();
        traits->dynamic = false;
        traits->sealedNames = std::move(names);
        return std::shared_ptr<const platform::Amf3Traits>(traits);
    };
    // All entries point to this one traits object. The order of the names fixes the order in which
    // sealedValues must be filled below.
    const auto entryTraits = sealed({"sign", "code", "data", "request"});
    // An absent text becomes null instead of being left out, since each sealed name needs a value
    // in its place.
    auto text = [](const std::optional<QString>& value) {
        return value ? Amf3Value(*value) : Amf3Value::null();
    };
    platform::Amf3Array drawLog;
    for (const VorelData& message : log.drawLog) {
        platform::Amf3Object entry;
        entry.traits = entryTraits;
        entry.sealedValues = {text(message.sign), text(message.code), text(message.data),
                              message.request ? Amf3Value::fromJson(*message.request) : Amf3Value::null()};
        drawLog.dense.push_back(std::move(entry));
    }
    platform::Amf3Object root;
    root.traits = sealed({"canvasWidth", "canvasHeight", "drawLog"});
    root.sealedValues = {Amf3Value::integer(800), Amf3Value::integer(600), Amf3Value(std::move(drawLog))};
    const QByteArray amf = platform::Amf3Encoder::encode(Amf3Value(std::move(root)));
    // More than 3 MiB of AMF3 keeps the test meaningful: a shorter log might fit into a single
    // block and prove nothing about joining them.
    ASSERT_GT(amf.size(), 3 << 20);

    // zlib's own one-shot inflater reads it as one stream.
    QByteArray inflated(amf.size() + 1, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written, to which
    // the buffer is then cut.
    uLongf length = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length,
                         reinterpret_cast<const Bytef*>(file.constData() + 4),
                         static_cast<uLong>(file.size() - 4)),
              Z_OK);
    inflated.resize(static_cast<qsizetype>(length));
    // Compared as a plain condition, so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(inflated == amf);
    // Compressing in blocks may cost at most about one percent over a single deflate call with the
    // same data: against 1,000,000 bytes the file, header included, must stay below 1,010,000.
    EXPECT_LT(file.size(), platform::deflate(amf, 1).size() * 101 / 100);

    const Km2Log back = decodeKm2(file);
    EXPECT_EQ(back.canvasWidth, 800);
    EXPECT_EQ(back.canvasHeight, 600);
    expectSameMessages(back.drawLog, log.drawLog);
}

TEST(Km2File, RequestsReadAsTheirOwnRecordsWhateverCameBefore) {
    // Neighbouring requests that share member names in ways that could fool a reader reusing the
    // previous record, repeated over enough entries to be read in several runs.
    auto sealedRequest = [](std::vector<Amf3Value> values) {
        // dynamic keeps its default here, unlike in the long-log test, because the record carries
        // the extra member beside its sealed ones.
        auto traits = std::make_shared<platform::Amf3Traits>();
        traits->sealedNames = {"index", "sid"};
        platform::Amf3Object object;
        object.traits = traits;
        object.sealedValues = std::move(values);
        object.dynamicMembers = {{"extra", Amf3Value("x")}};
        return Amf3Value(std::move(object));
    };
    // A member list keeps its order and repeated names, both of which the cases below need and a
    // QJsonObject would lose.
    auto dynamicRequest = [](std::vector<platform::Amf3Member> members) {
        platform::Amf3Object object;
        object.dynamicMembers = std::move(members);
        return Amf3Value(std::move(object));
    };
    // Neighbours differ in one respect at a time: a value, a number's type, the member order, a
    // missing name, a nested value, or the first of two members with the same name. Null and plain
    // text stand between records to check that nothing is carried across them.
    const std::vector<Amf3Value> requests = {
        dynamicRequest({{"index", Amf3Value::integer(1)}, {"sid", "a"}}),
        dynamicRequest({{"index", Amf3Value::integer(2)}, {"sid", "a"}}),
        dynamicRequest({{"index", Amf3Value::integer(2)}, {"sid", "b"}}),
        dynamicRequest({{"index", Amf3Value::number(2.5)}, {"sid", "b"}}),
        dynamicRequest({{"sid", "b"}, {"index", Amf3Value::integer(3)}}),
        dynamicRequest({{"sid", "b"}}),
        dynamicRequest({{"sid", "b"}, {"nested", Amf3Value::fromJson(QJsonObject{{"k", 1}})}}),
        dynamicRequest({{"sid", "b"}, {"nested", Amf3Value::fromJson(QJsonObject{{"k", 2}})}}),
        dynamicRequest({{"a", Amf3Value::integer(1)}, {"a", Amf3Value::integer(2)}}),
        dynamicRequest({{"a", Amf3Value::integer(5)}, {"a", Amf3Value::integer(2)}}),
        Amf3Value::null(),
        dynamicRequest({{"a", Amf3Value::integer(5)}, {"a", Amf3Value::integer(2)}}),
        Amf3Value("not a record"),
        sealedRequest({Amf3Value::integer(4), "c"}),
        sealedRequest({Amf3Value::integer(5), "c"}),
        dynamicRequest({{"index", Amf3Value::integer(5)}, {"sid", "c"}}),
        dynamicRequest({}),
    };
    platform::Amf3Array drawLog;
    for (int i = 0; i < 6'000; ++i)
        drawLog.dense.push_back(
            Amf3Value::fromJson(QJsonObject{{"code", "roomDrawData"}, {"data", QString::number(i)}})
                .object());
    // Entry i gets request i modulo the list's length, so the empty record is followed by the
    // first one again and that change is tested too.
    for (size_t i = 0; i < drawLog.dense.size(); ++i) {
        platform::Amf3Object entry = drawLog.dense[i].object();
        entry.dynamicMembers.push_back({"request", requests[i % requests.size()]});
        drawLog.dense[i] = std::move(entry);
    }
    platform::Amf3Object root;
    // The root has no canvas sizes, and the file must still be readable without them.
    root.dynamicMembers = {{"drawLog", Amf3Value(std::move(drawLog))}};
    const Km2Log log = decodeKm2(fileOf(platform::Amf3Encoder::encode(Amf3Value(std::move(root)))));

    ASSERT_EQ(log.drawLog.size(), 6'000u);
    for (size_t i = 0; i < log.drawLog.size(); ++i) {
        const Amf3Value& request = requests[i % requests.size()];
        // The data is the entry's own number, which shows a lost or swapped entry before its
        // request is compared.
        ASSERT_EQ(log.drawLog[i].data, QString::number(i));
        if (request.type() == Amf3Value::Type::Object)
            ASSERT_EQ(log.drawLog[i].request, request.toJson().toObject()) << i;
        else
            ASSERT_FALSE(log.drawLog[i].request.has_value()) << i;
    }
}

TEST(Km2File, UnreadableFilesThrowWithTheReason) {
    const QByteArray noLog =
        platform::Amf3Encoder::encode(Amf3Value::fromJson(QJsonObject{{"canvasWidth", 1}}));
    const QByteArray logNotList =
        platform::Amf3Encoder::encode(Amf3Value::fromJson(QJsonObject{{"drawLog", "x"}}));
    const QByteArray notObject = platform::Amf3Encoder::encode(Amf3Value::fromJson(QJsonArray{1, 2}));
    // The cases go through the decoder's stages in turn: header length, inflating, AMF3, then the
    // log itself. Four bytes are a complete header, so "version only" fails at inflating. Chopping
    // three bytes cuts into the four-byte checksum that ends a zlib stream, so that file is
    // refused although its compressed data is whole.
    const struct {
        const char* name;
        QByteArray file;
        const char* reason;
    } cases[] = {
        {"empty", QByteArray(), "shorter than"},
        {"three bytes", QByteArray("\0\0\0", 3), "shorter than"},
        {"version only", QByteArray("\0\0\0\5", 4), "does not inflate"},
        {"not zlib", QByteArray("\0\0\0\5garbage", 11), "does not inflate"},
        {"truncated zlib", fileOf(noLog).chopped(3), "does not inflate"},
        {"not AMF3", fileOf(QByteArray("\x11\x7f\x7f\x7f\x7f", 5)), "does not decode"},
        {"no drawLog", fileOf(noLog), "no drawLog"},
        {"drawLog not a list", fileOf(logNotList), "no drawLog"},
        {"root not an object", fileOf(notObject), "no drawLog"},
    };
    for (const auto& c : cases) {
        try {
            decodeKm2(c.file);
            // Reached only when decodeKm2 returned normally. An exception of another type is not
            // caught here and fails the test.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Km2FormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

TEST(Km2File, InflatedSizeIsBounded) {
    Km2Log log;
    for (int i = 0; i < 2000; ++i)
        log.drawLog.push_back(signedMessage("roomDrawData", QJsonObject{{"index", i}}, QString(200, 'a')));
    const QByteArray file = encodeKm2(log);
    // The file is smaller than the limit used next, so the refusal must come from the inflated
    // size. The last check reads the same file under the default limit, which shows that it is
    // otherwise sound.
    EXPECT_LT(file.size(), 100'000);
    EXPECT_THROW(decodeKm2(file, Km2Limits{100'000}), Km2FormatError);
    EXPECT_EQ(decodeKm2(file).drawLog.size(), 2000u);
}

} // namespace
} // namespace vorel
