// SPDX-License-Identifier: MIT
#include "room/RoomLineReader.h"

#include "ui/Log.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorel {
namespace {

// Feeds byte streams to a RoomLineReader and checks which messages and log entries come out, in
// which order, and how many bytes stay buffered. signedLine builds lines that end in CR LF,
// mixedStream joins good and faulty ones, and a Recorder puts handled messages and log entries
// into one list, so the order between the two kinds is compared as well. The log hook is shared,
// so a stream has to be fed before another Recorder is built and takes the hook over.
QByteArray signedLine(VorelData message) {
    message.updateSign();
    return message.toJsonText() + "\r\n";
}

// The value of the newest in-app log entry, without its colour markup.
QString newestLogValue() {
    const QString text = Log::text();
    const qsizetype start = text.indexOf("'>") + 2;
    return text.mid(start, text.indexOf("</FONT>") - start);
}

// Records what a reader passes on and what reaches the in-app log, in order.
struct Recorder {
    RoomLineReader reader;
    QStringList events;

    Recorder() {
        reader.onMessage = [this](const VorelData& message) {
            if (message.code == "throw")
                throw std::invalid_argument("handler failed");
            events.append("message:" + message.code.value_or("null") + "|" + message.data.value_or("null"));
        };
        Log::onAppendLog = [this] { events.append("log:" + newestLogValue()); };
    }
    // The hook holds a pointer to this Recorder, so a later log entry would reach a dead object if
    // it stayed set.
    ~Recorder() { Log::onAppendLog = nullptr; }
};

QByteArray mixedStream() {
    QByteArray stream;
    stream += signedLine(
        VorelData::create("roomChat", QJsonObject{{"color", "ff000000"}}, QString::fromUtf8("é絵🎨")));
    stream += "\r\n"; // an empty line is skipped silently
    // A lone LF and a lone CR belong to the line; here they are JSON white space.
    QByteArray withLoneBreaks = signedLine(VorelData::create("roomInfoTime", QJsonObject{{"time", 1500}}));
    // Both replacements hit only separators between JSON tokens, as no value here holds a colon.
    // The parsed content, and so the sign, stays the same.
    withLoneBreaks.replace(",\"", ",\n\"");
    withLoneBreaks.replace(":", "\r:");
    stream += withLoneBreaks;
    stream += "{not json\r\n";
    QByteArray upperCaseSign = signedLine(VorelData::create("roomAccept"));
    // The searched text is 8 characters long, so signAt is the first of the 32 hex digits. In
    // upper case they make the line vanish without a message or a log entry.
    const qsizetype signAt = upperCaseSign.indexOf("\"sign\":\"") + 8;
    upperCaseSign.replace(signAt, 32, upperCaseSign.mid(signAt, 32).toUpper());
    stream += upperCaseSign;
    stream += signedLine(VorelData::create("throw"));
    stream += signedLine(VorelData::create("roomDrawData", QJsonObject{{"index", 3}}, QString("01\"\\ x")));
    return stream;
}

TEST(RoomLineReader, HandlesEachLineInOrderWithFaultsContained) {
    Recorder recorder;
    const QByteArray stream = mixedStream();
    recorder.reader.append(stream);
    ASSERT_EQ(recorder.events.size(), 5) << recorder.events.join("\n").toStdString();
    EXPECT_EQ(recorder.events[0], QString::fromUtf8("message:roomChat|é絵🎨"));
    EXPECT_EQ(recorder.events[1], "message:roomInfoTime|null");
    EXPECT_TRUE(recorder.events[2].startsWith("log:incomingLine:vorel::MessageFormatError,"));
    EXPECT_TRUE(recorder.events[2].endsWith(",{not json"));
    EXPECT_TRUE(recorder.events[3].startsWith("log:incomingLine:std::invalid_argument,handler failed,{"));
    EXPECT_EQ(recorder.events[4], "message:roomDrawData|01\"\\ x");
    EXPECT_EQ(recorder.reader.bufferedBytes(), 0);
}

TEST(RoomLineReader, ResultDoesNotDependOnWhereReadsEnd) {
    const QByteArray stream = mixedStream();
    Recorder whole;
    whole.reader.append(stream);

    // Cuts at 0 and at the full size make one of the two reads empty. Others fall inside a UTF-8
    // character, between CR and LF, or within a faulty line.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        Recorder split;
        split.reader.append(QByteArrayView(stream).first(cut));
        split.reader.append(QByteArrayView(stream).sliced(cut));
        ASSERT_EQ(split.events, whole.events) << "cut at " << cut;
    }
    Recorder byteByByte;
    for (char byte : stream)
        byteByByte.reader.append(QByteArrayView(&byte, 1));
    EXPECT_EQ(byteByByte.events, whole.events);

    Recorder unfinished;
    unfinished.reader.append(stream.chopped(1));
    EXPECT_EQ(unfinished.events.size(), whole.events.size() - 1);
    // The search starts at size - 3 to miss the final CR LF and find the one before. In the 8
    // bytes of ab CR LF cd CR LF it finds 2, and 8 - 1 - 2 - 2 = 3 bytes remain: c, d and CR.
    EXPECT_EQ(unfinished.reader.bufferedBytes(),
              stream.size() - 1 - stream.lastIndexOf("\r\n", stream.size() - 3) - 2);
}

// A JSON line padded with blanks to an exact length.
QByteArray paddedLine(qsizetype length, const QString& code) {
    QByteArray line = signedLine(VorelData::create(code)).chopped(2);
    // Blanks after the closing brace leave the JSON and its sign valid. The length leaves out the
    // CR LF, which the caller adds.
    line += QByteArray(length - line.size(), ' ');
    return line;
}

TEST(RoomLineReader, DropsOverlongLinesAndGoesOn) {
    const qsizetype limit = RoomLineReader::MAX_LINE_BYTES;
    // The chunk sizes choose where a read ends: limit + 2 takes the longest kept line with its CR
    // LF, 2 * limit + 1 stops between CR and LF, and 4 * limit hands over the whole stream.
    const struct {
        qsizetype length;
        qsizetype chunk;
        bool kept;
    } cases[] = {
        {limit, 64 * 1024, true},      {limit, limit + 2, true},
        {limit + 1, 64 * 1024, false}, {limit + 1, limit + 1, false}, // the read ends between CR and LF
        {limit + 1, limit + 3, false}, {2 * limit, 64 * 1024, false},
        {2 * limit, 4 * limit, false}, {2 * limit, 2 * limit + 1, false},
    };
    for (const auto& c : cases) {
        const QByteArray stream =
            paddedLine(c.length, "long") + "\r\n" + signedLine(VorelData::create("next"));
        Recorder recorder;
        qsizetype largestBuffer = 0;
        for (qsizetype at = 0; at < stream.size(); at += c.chunk) {
            recorder.reader.append(QByteArrayView(stream).sliced(at, std::min(c.chunk, stream.size() - at)));
            largestBuffer = std::max(largestBuffer, recorder.reader.bufferedBytes());
        }
        const QStringList expected =
            c.kept ? QStringList{"message:long|null", "message:next|null"}
                   : QStringList{"log:incomingLine:dropped a line over 1048576 bytes", "message:next|null"};
        EXPECT_EQ(recorder.events, expected) << c.length << " in reads of " << c.chunk;
        // A line of exactly the limit may already have its CR and still wait for the LF, so one
        // byte above the limit is allowed.
        EXPECT_LE(largestBuffer, limit + 1);
        EXPECT_EQ(recorder.reader.bufferedBytes(), 0);
    }
}

TEST(RoomLineReader, StopsWhenTheHandlerDestroysOrClearsIt) {
    const QByteArray twoLines = signedLine(VorelData::create("a")) + signedLine(VorelData::create("b"));

    auto owned = std::make_unique<RoomLineReader>();
    int handled = 0;
    owned->onMessage = [&](const VorelData&) {
        ++handled;
        // This destroys the reader while its append is still running, so append must neither read
        // its members again nor go on to the second line.
        owned.reset();
    };
    owned->append(twoLines);
    EXPECT_EQ(handled, 1);

    // A handler that destroys the reader and then fails still gets its line logged whole.
    owned = std::make_unique<RoomLineReader>();
    owned->onMessage = [&](const VorelData&) {
        owned.reset();
        throw std::runtime_error("gone");
    };
    owned->append(twoLines);
    // The logged line has to be a text that outlives the reader's own buffer.
    EXPECT_EQ(newestLogValue(), "incomingLine:std::runtime_error,gone," +
                                    QString::fromUtf8(twoLines.first(twoLines.indexOf("\r\n"))));

    Recorder recorder;
    recorder.reader.onMessage = [&](const VorelData& message) {
        recorder.events.append(message.code.value_or(""));
        // Clearing drops the unread second line but leaves the reader usable, so b never arrives
        // and c does.
        recorder.reader.clear();
    };
    recorder.reader.append(twoLines);
    recorder.reader.append(signedLine(VorelData::create("c")));
    EXPECT_EQ(recorder.events, QStringList({"a", "c"}));
}

} // namespace
} // namespace vorel
