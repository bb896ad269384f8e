// SPDX-License-Identifier: MIT
#include "draw/tools/Pencil.h"
#include "room/Km2File.h"
#include "tests/tools/ToolProcess.h"

#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vorel::Km2Log;
using vorel::Pencil;
using vorel::VorelData;
using vorel::test::runTool;
using vorel::test::runToolOnFile;
using vorel::test::ToolRun;

// A black horizontal pencil line of width 4 from (x, y) to (x + 200, y), as a room relays it.
QString pencilRecord(double x, double y) {
    // Two points make one straight stroke, so a test can probe its middle: pencilRecord(100, 100)
    // runs from x 100 to 300 and must show at (200, 100).
    return QStringLiteral("000") +
           Pencil::encodeBody(0xFF000000, 4, Pencil::encodePoint({x, y}) + Pencil::encodePoint({x + 200, y}));
}

// Signs last, once code, request and data are in place, because the pack test compares whole JSON
// texts, sign included.
VorelData message(const QString& code, const QJsonObject& request, std::optional<QString> data = {}) {
    VorelData made = VorelData::create(code, request, std::move(data));
    made.updateSign();
    return made;
}

// Google Test builds a new fixture for each test, so each one starts with an empty folder, which
// is removed with its contents when the fixture goes.
class Km2Tool : public ::testing::Test {
protected:
    QString path(const QString& name) const { return folder.filePath(name); }

    // Encodes with the library instead of the tool's own pack, so the render tests do not depend
    // on that command. The file closes as the function returns, which puts the buffered bytes on
    // disk before the tool opens it.
    QString writeLog(const std::vector<VorelData>& messages, QSize canvas = {1920, 1080},
                     const QString& name = QStringLiteral("log.km2")) const {
        Km2Log log;
        log.canvasWidth = canvas.width();
        log.canvasHeight = canvas.height();
        log.drawLog = messages;
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(vorel::encodeKm2(log));
        return file.fileName();
    }

    // Runs the tool, expects success, and loads the picture it wrote.
    QImage render(const QStringList& arguments) const {
        const QString out = path("out.png");
        // A test may render several times to the same name. Without the removal, a run that wrote
        // nothing could pass with the picture of the run before.
        QFile::remove(out);
        const ToolRun run = runTool(arguments + QStringList{"--png", out});
        EXPECT_EQ(run.exitCode, 0) << arguments.join(' ').toStdString() << ": " << run.err.toStdString();
        return QImage(out);
    }

    // Tests alpha and not colour, so it tells strokes from bare canvas only in pictures made
    // without --background; painted paper is opaque everywhere.
    static bool inked(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) > 0; }

    QTemporaryDir folder;
};

TEST_F(Km2Tool, PackInfoAndDumpKeepEveryMessage) {
    const std::vector<VorelData> messages = {
        message("roomDrawData", {{"index", 1}, {"sid", "s1"}, {"userScreenName", "ゆき"}},
                pencilRecord(100, 100)),
        message("roomDrawData", {{"index", 2}, {"sid", "s2"}, {"ratio", 0.5}}, pencilRecord(100, 300)),
        message("roomRemoveList", {{"list", "2"}, {"index", 3}}),
    };
    QByteArray lines;
    // The carriage return and the empty line after each message must be skipped by pack: three
    // messages go in and info must count three, not six.
    for (const VorelData& each : messages)
        lines += each.toJsonText() + "\r\n\n";
    const QString file = path("packed.km2");
    const ToolRun packed = runTool({"km2", "pack", file, "--canvas", "800x600"}, lines);
    ASSERT_EQ(packed.exitCode, 0) << packed.err.toStdString();

    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const Km2Log log = vorel::decodeKm2(written.readAll());
    EXPECT_EQ(log.canvasWidth, 800);
    EXPECT_EQ(log.canvasHeight, 600);
    ASSERT_EQ(log.drawLog.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(log.drawLog[i].toJsonText(), messages[i].toJsonText()) << "value types and signs kept";

    const ToolRun info = runTool({"km2", "info", file});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.out, QByteArray("version 5\nbytes ") + QByteArray::number(written.size()) +
                            "\ncanvas 800x600\nmessages 3\ncode roomDrawData 2\ncode roomRemoveList 1\n");

    const ToolRun dumped = runTool({"km2", "dump", file});
    EXPECT_EQ(dumped.exitCode, 0);
    // Dump writes one message per line in log order, so its output is the packed text without the
    // carriage returns and empty lines.
    EXPECT_EQ(dumped.out, QByteArray(lines).replace("\r\n\n", "\n"));
}

// Lines are parsed in batches on several threads, the plain ones straight into the encoding: the
// file must be the one the library writes for the same lines read one after another, whatever the
// lines hold and however many batches they fill.
TEST_F(Km2Tool, PackWritesWhatTheLibraryWritesForTheSameLines) {
    const QByteArray table[] = {
        R"({"sign":"s","code":"roomDrawData","data":"000abc","request":{"index":1,"sid":"a"}})",
        R"({"request":{"uid":"7f3a","index":-12,"sid":"a","userScreenName":"ゆき"},"data":"0002,x","sign":"t"})",
        R"({"code":"roomChat","data":"ゆき 😀 \u00e9\ud83d\ude00","request":{"userScreenName":"名前"}})",
        R"({"code":"n","request":{"big":1e308,"tiny":-5e-324,"neg0":-0.0,"int":2147483648,"half":0.5}})",
        R"({"code":"n","request":{"max":9007199254740993,"min":-2147483649,"exp":1E+2}})",
        R"({"code":12.50,"data":7,"sign":null,"request":null})",
        R"({"code":"nested","request":{"record":{"a":[1,{"b":null}],"c":{}},"list":[true,false]}})",
        R"({"request":[1,2]})",
        R"({})",
        R"(  {"code":"padded"}	 )",
        R"({"code":"dup","request":{"k":1,"k":"two"},"code":"dup2"})",
    };
    // Three batches and a part, so that lines of every kind fall into several of them.
    constexpr int LINES = 14000;
    QByteArray input;
    Km2Log expected;
    expected.canvasWidth = 640;
    expected.canvasHeight = 480;
    for (int i = 0; i < LINES; ++i) {
        const QByteArray& line = table[i % std::size(table)];
        // There are 11 rows and every seventh line gets the long ending. As 7 and 11 share no
        // factor, each row meets both endings: the first has the long one at i = 0 and the short
        // one at i = 11.
        input += line + (i % 7 == 0 ? "\r\n\n" : "\n");
        expected.drawLog.push_back(VorelData::fromJsonText(line));
    }
    // Comparing encoded bytes is stricter than comparing decoded logs, which would hide two
    // different encodings of the same value.
    const QByteArray library = vorel::encodeKm2(expected);
    const QString file = path("same.km2");
    const ToolRun packed = runTool({"km2", "pack", file, "--canvas", "640x480"}, input);
    ASSERT_EQ(packed.exitCode, 0) << packed.err.toStdString();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), library);

    // Standard input that is a file is mapped instead of read.
    QFile lines(path("lines.jsonl"));
    ASSERT_TRUE(lines.open(QIODevice::WriteOnly));
    lines.write(input);
    // Closing flushes the buffered tail, so the tool sees the whole input.
    lines.close();
    const QString fromFile = path("from-file.km2");
    const ToolRun mapped = runToolOnFile({"km2", "pack", fromFile, "--canvas", "640x480"}, lines.fileName());
    ASSERT_EQ(mapped.exitCode, 0) << mapped.err.toStdString();
    QFile writtenFromFile(fromFile);
    ASSERT_TRUE(writtenFromFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(writtenFromFile.readAll(), library);
}

TEST_F(Km2Tool, RenderReplaysTheLogAsARoomDrawsIt) {
    const QString first = pencilRecord(100, 100);
    // The removal names the stroke with index 2, so only the stroke at y = 100 is left after a
    // full replay.
    const QString log = writeLog({
        message("roomDrawData", {{"index", 1}, {"sid", "s1"}}, first),
        message("roomDrawData", {{"index", 2}, {"sid", "s2"}}, pencilRecord(100, 300)),
        message("roomRemoveList", {{"list", "2"}}),
    });

    const QImage final = render({"km2", "render", log});
    ASSERT_EQ(final.size(), QSize(1920, 1080));
    EXPECT_TRUE(inked(final, 200, 100));
    EXPECT_FALSE(inked(final, 200, 300)) << "the removal was replayed";
    EXPECT_FALSE(inked(final, 10, 10)) << "no paper without --background";

    // The same painting as the record itself drawn by the tool.
    const QString drawn = path("drawn.png");
    ASSERT_EQ(runTool({"record", "draw", first, "--png", drawn}).exitCode, 0);
    // QImage equality also looks at the format, so both pictures are brought to one format and
    // only their pixels decide.
    EXPECT_EQ(final.convertToFormat(QImage::Format_ARGB32),
              QImage(drawn).convertToFormat(QImage::Format_ARGB32));

    // The value of --at is the number of messages replayed: 2 stops just before the removal, and 0
    // replays nothing.
    const QImage beforeRemoval = render({"km2", "render", log, "--at", "2"});
    EXPECT_TRUE(inked(beforeRemoval, 200, 100));
    EXPECT_TRUE(inked(beforeRemoval, 200, 300));
    const QImage empty = render({"km2", "render", log, "--at", "0"});
    EXPECT_FALSE(inked(empty, 200, 100));

    const QImage fitted = render({"km2", "render", log, "--size", "480x270", "--background"});
    EXPECT_EQ(fitted.size(), QSize(480, 270));
    EXPECT_EQ(qAlpha(fitted.pixel(5, 5)), 255) << "the paper is painted";
    // At a quarter of 1920x1080 the stroke at y = 100 lands on y = 25 and spans x 25 to 75, so
    // (50, 25) is on it. (50, 75) is where the removed stroke would be. Grey values are compared
    // because the paper makes every alpha test true.
    EXPECT_TRUE(qGray(fitted.pixel(50, 25)) < qGray(fitted.pixel(50, 75)))
        << "the stroke, a quarter the size";
}

TEST_F(Km2Tool, BadInputExitsWithStatusTwoAndSaysWhy) {
    const QString log = writeLog({message("roomDrawData", {{"index", 1}}, pencilRecord(10, 10))});
    const QString huge = writeLog({}, {20000, 20000}, "huge.km2");
    QFile garbage(path("garbage.km2"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end. It is 4 leading bytes, 15 characters and the closing zero.
    garbage.write("\0\0\0\5not zlib at all", 20);
    garbage.close();

    // Bad lines in two batches: the first in order is reported.
    QByteArray lateErrors;
    for (int line = 1; line <= 9001; ++line)
        lateErrors += line == 6001 ? "{\"code\":\n" : line == 9001 ? "[1]\n" : "{\"code\":\"roomChat\"}\n";

    struct Case {
        QStringList arguments;
        QByteArray input;
        const char* messagePart;
    };
    // The log holds one message, so --at accepts 0 and 1 and 2 is the first value past the end.
    // The huge log is well formed; only its canvas size makes render refuse it.
    const Case cases[] = {
        {{"km2"}, {}, "info, dump, pack, render"},
        {{"km2", "info"}, {}, "missing argument"},
        {{"km2", "info", path("absent.km2")}, {}, "cannot read"},
        {{"km2", "dump", garbage.fileName()}, {}, "does not inflate"},
        {{"km2", "render", log}, {}, "needs --png"},
        {{"km2", "render", log, "--png", path("x.png"), "--at", "2"}, {}, "has 1 messages"},
        {{"km2", "render", log, "--png", path("x.png"), "--at", "-1"}, {}, "whole number"},
        {{"km2", "render", log, "--png", path("x.png"), "--size", "0x10"}, {}, "--size must be WxH"},
        {{"km2", "render", huge, "--png", path("x.png")},
         {},
         "canvas 20000x20000 is not from 1x1 to 4096x4096"},
        {{"km2", "pack", path("p.km2"), "--canvas", "wide"}, {}, "--canvas must be WxH"},
        {{"km2", "pack", path("p.km2")}, "{\"code\":\"roomChat\"}\n{\"code\":\n", "line 2"},
        {{"km2", "pack", path("p.km2")}, "[1]\n", "line 1"},
        {{"km2", "pack", path("p.km2")}, lateErrors, "line 6001: invalid JSON"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.messagePart)) << c.messagePart << " in " << run.err.toStdString();
    }
    // Checked once after the loop, since no case packs to this name successfully and a file left
    // by any of them would still be there.
    EXPECT_FALSE(QFile::exists(path("p.km2"))) << "a bad line leaves no file";
}

} // namespace
