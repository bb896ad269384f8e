// SPDX-License-Identifier: MIT
#include "draw/XBase.h"
#include "tests/tools/ToolProcess.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using vorel::test::runTool;
using vorel::test::ToolRun;

// Runs the command line tool as a separate process and checks its exit status and the exact bytes
// it prints for number coding, packages, signing and AMF3. Cases that must succeed mostly go
// through one helper, which wants status 0 and the whole expected output; bad input must give
// status 2 and a telling phrase on the error stream. Items come from the arguments or, when there
// are none, from standard input, usually one per line. Bulk and binary results are compared with
// the library, with Qt's MD5 or with the tool's own reverse command. Each run is a new process, so
// the order of cases does not matter.
struct Case {
    QStringList arguments;
    QByteArray input;
    QByteArray output;
};

// Uses EXPECT and not ASSERT, so one wrong case does not hide the ones after it; the arguments in
// the message tell which case failed.
void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 0) << c.arguments.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(run.out, c.output) << c.arguments.join(' ').toStdString();
    }
}

} // namespace

// The digits count in base 94: 0 to 9, then a as 10, so k is 20, and "10" is 94. 99.99 loses its
// fraction and gives 94 + 5, "15". In "a." the dot counts as -1, hence 10 * 94 - 1 = 939. The
// second argument is a minimum width filled with zeros.
TEST(VorelTool, XBaseAndPackageItemsPrintExactlyOneLine) {
    // A package starts with its header count, then has a two-character length before each header,
    // and the rest is the body: 2, 05 S#&mE, 01 k, 0bze0m,u. After "--" even "--body" is a header.
    // A package cut off after its count decodes to an empty header and empty data.
    expectCases({
        {{"xbase", "encode", "4278190080"}, {}, "S#&mE\n"},
        {{"xbase", "encode", "20", "4"}, {}, "000k\n"},
        {{"xbase", "encode", "99.99"}, {}, "15\n"},
        {{"xbase", "encode", "--", "-1.5"}, {}, "T11?F\n"},
        {{"xbase", "encode", "94", "1"}, {}, "10\n"},
        // Value 92 is the space: the result keeps it.
        {{"xbase", "encode", "92"}, {}, " \n"},
        {{"xbase", "decode", "S#&mE"}, {}, "4278190080\n"},
        {{"xbase", "decode", "--", "-"}, {}, "70\n"},
        {{"xbase", "decode", "a."}, {}, "939\n"},
        {{"xbase", "decode", ""}, {}, "0\n"},
        {{"package", "encode", "S#&mE", "k", "--body", "0bze0m,u"}, {}, "205S#&mE01k0bze0m,u\n"},
        {{"package", "encode", "--body", "xyz"}, {}, "0xyz\n"},
        {{"package", "encode", "--", "-h", "--body"}, {}, "202-h06--body\n"},
        {{"package", "decode", "205S#&mE01k0bze0m,u"},
         {},
         "{\"headers\":[\"S#&mE\",\"k\"],\"data\":\"0bze0m,u\"}\n"},
        {{"package", "decode", "1"}, {}, "{\"headers\":[\"\"],\"data\":\"\"}\n"},
        {{"package", "decode", "101\"x"}, {}, "{\"headers\":[\"\\\"\"],\"data\":\"x\"}\n"},
    });
}

// A line may carry the width too, as "20 4" does, and the last line counts without a line feed.
// When decoding, an empty line is an item of its own and gives 0; dropping it would shift the
// results against the input.
TEST(VorelTool, BatchModeReadsOneItemPerLine) {
    expectCases({
        {{"xbase", "encode"}, "93\n94\n20 4\n0 4", "_\n10\n000k\n0000\n"},
        // Words are taken whole, leading and trailing spaces included.
        {{"xbase", "decode"}, " \n1 \n\n_", "92\n186\n0\n93\n"},
        {{"package", "decode"},
         "0\n0xyz\n",
         "{\"headers\":[],\"data\":\"\"}\n{\"headers\":[],\"data\":\"xyz\"}\n"},
        {{"package", "encode"},
         "{\"headers\":[\"S#&mE\",\"k\"],\"data\":\"0bze0m,u\"}\n{\"data\":\"q\"}\n",
         "205S#&mE01k0bze0m,u\n0q\n"},
    });
}

TEST(VorelTool, ThousandsOfXBaseCasesInOneProcessMatchTheLibrary) {
    QByteArray input;
    QByteArray expected;
    // The step is 859165, which gives 5000 values from 0 up to 4294965835. The counter needs 64
    // bits: in 32 bits it would wrap and the condition would hold forever.
    for (std::uint64_t value = 0; value <= 0xFFFFFFFFull; value += 0xFFFFFFFFull / 4999) {
        input += QByteArray::number(qulonglong(value)) + '\n';
        expected += vorel::XBase::encode(double(value)).toLatin1() + '\n';
    }
    const ToolRun encoded = runTool({"xbase", "encode"}, input);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err.toStdString();
    EXPECT_EQ(encoded.out, expected);
    // The encoded output goes straight back in as input, so this also covers results that end in a
    // space, the digit 92.
    const ToolRun decoded = runTool({"xbase", "decode"}, encoded.out);
    ASSERT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.out, input);
}

// The signed text is code, data and the request members in sorted order, so maxTime comes before
// roomName although the message has them the other way round. Sorting works on the joined
// "key:value" text; sorting bare keys would put sid before sid2.
TEST(VorelTool, SignIsTheMd5OfTheSerialAndFrameCarriesIt) {
    const auto md5 = [](const char* serial) {
        return QCryptographicHash::hash(serial, QCryptographicHash::Md5).toHex() + '\n';
    };
    const QByteArray join = R"({"code":"join","data":null,"request":{"roomName":"42_k7","maxTime":10}})";
    const QByteArray chat = R"({"code":"roomChat","data":"hi","request":{"color":"ff000000"}})";
    // The digit 2 sorts before the colon, so sid2 comes first; no data member is null.
    const QByteArray keys = R"({"code":"x","request":{"sid":"a","sid2":"b"}})";
    expectCases({
        {{"sign", join}, {}, md5("join,null,[maxTime:10,roomName:42_k7]")},
        {{"sign"},
         chat + "\n" + keys + "\n",
         md5("roomChat,hi,[color:ff000000]") + md5("x,null,[sid2:b,sid:a]")},
    });

    const ToolRun framed = runTool({"sign", "--frame", chat});
    ASSERT_EQ(framed.exitCode, 0) << framed.err.toStdString();
    const QByteArray bytes = QByteArray::fromHex(framed.out.trimmed());
    ASSERT_GE(bytes.size(), 2);
    // The first two bytes hold the length of what follows, high byte first and without themselves:
    // 258 bytes would be 01 02. The casts keep bytes from 0x80 up from turning negative.
    EXPECT_EQ((quint8(bytes[0]) << 8) | quint8(bytes[1]), bytes.size() - 2);
    const QJsonObject message = QJsonDocument::fromJson(bytes.mid(2)).object();
    EXPECT_EQ(message.value("sign").toString().toLatin1() + '\n', md5("roomChat,hi,[color:ff000000]"));
    EXPECT_EQ(message.value("data").toString(), QStringLiteral("hi"));
}

// AMF3 integers have 29 bits with sign, so 268435455 (2^28 - 1) is the last one written with
// marker 04; one more becomes a double with marker 05. Decoding prints that double as a whole
// number again.
TEST(VorelTool, Amf3KeepsWholeNumbersInTheIntegerRangeAsIntegers) {
    expectCases({
        {{"amf3", "encode", "--hex", "1"}, {}, "0401\n"},
        {{"amf3", "encode", "--hex", "--", "-1"}, {}, "04ffffffff\n"},
        {{"amf3", "encode", "--hex", "268435455"}, {}, "04bfffffff\n"},
        {{"amf3", "encode", "--hex", "268435456"}, {}, "0541b0000000000000\n"},
        {{"amf3", "encode", "--hex", "1.5"}, {}, "053ff8000000000000\n"},
        {{"amf3", "encode", "--hex"}, "\"x\"\nnull\ntrue\n", "060378\n01\n03\n"},
        {{"amf3", "decode", "--hex", "0541b0000000000000"}, {}, "268435456\n"},
        {{"amf3", "decode", "--hex"}, "0401\n06 03 78\n", "1\n\"x\"\n"},
    });
    // Raw bytes: no line feed after the encoded bytes, the whole of stdin is one value.
    const QByteArray record =
        R"({"canvasHeight":1080,"canvasWidth":1920,"drawLog":[{"code":"x","data":null}]})";
    const ToolRun encoded = runTool({"amf3", "encode"}, record);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err.toStdString();
    // The hex run of the same record serves as the reference, so the raw and hex outputs must hold
    // the same bytes.
    EXPECT_EQ(encoded.out, QByteArray::fromHex(runTool({"amf3", "encode", "--hex", record}).out.trimmed()));
    const ToolRun decoded = runTool({"amf3", "decode"}, encoded.out);
    EXPECT_EQ(decoded.out, record + "\n");
}

TEST(VorelTool, BadInputExitsWithStatusTwoAndSaysWhy) {
    // "-1" after a number is read as an option, which is why negative numbers need "--" before
    // them. Without --hex, decode refuses an argument and points to that option.
    const std::pair<QStringList, const char*> cases[] = {
        {{}, "usage"},
        {{"nonsense"}, "unknown command"},
        {{"xbase"}, "encode, decode"},
        {{"xbase", "encode", "twelve"}, "not a number"},
        {{"xbase", "encode", "1", "-1"}, "unknown option -1"},
        {{"xbase", "encode", "1", "100000"}, "width"},
        {{"xbase", "encode", "1", "2", "3"}, "unexpected argument 3"},
        {{"xbase", "decode", "-a"}, "use --"},
        {{"package", "encode", "h", "--body"}, "--body needs a value"},
        {{"sign", "{\"code\":"}, "not JSON"},
        {{"amf3", "decode", "--hex", "0a"}, "ends early"},
        {{"amf3", "decode", "--hex", "0x"}, "hexadecimal"},
        {{"amf3", "decode", "--hex", "040"}, "odd number"},
        {{"amf3", "decode", "0401"}, "use --hex"},
        {{"amf3", "encode", "--hex", "{nope"}, "not one JSON value"},
        {{"sign", "[1]"}, "expected a message"},
        {{"sign", "{\"code\":\"x\",\"request\":[1]}"}, "request must be a record"},
    };
    for (const auto& [arguments, messagePart] : cases) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(messagePart)) << run.err.toStdString();
    }
    // Results are written as lines succeed: the first line's output stays although the second one
    // ends the run with status 2.
    const ToolRun badLine = runTool({"package", "encode"}, "{\"headers\":[]}\n{\"headers\":[1]}\n");
    EXPECT_EQ(badLine.exitCode, 2);
    EXPECT_EQ(badLine.out, "0\n");
    EXPECT_TRUE(badLine.err.contains("line 2")) << badLine.err.toStdString();
}
