// SPDX-License-Identifier: MIT
#include "platform/codec/Amf3Decoder.h"
#include "platform/codec/Amf3Encoder.h"
#include "tools/ToolCommand.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vorel::tool {

namespace {

using platform::Amf3Decoder;
using platform::Amf3Encoder;
using platform::Amf3Value;

const QString HEX = QStringLiteral("--hex");

// QJsonDocument only holds objects and arrays; a lone number or text travels inside a list.
QJsonValue parseJson(const QByteArray& text) {
    QJsonParseError error;
    // The brackets also expose wrong input: empty text becomes an empty list and "1,2" a list of
    // two, and the size check below turns both away.
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw ToolError(QStringLiteral("not one JSON value: ") + error.errorString());
    return document.array().first();
}

// The reverse of parseJson(): 5 is written as [5], and cutting the first and last byte leaves 5.
// This relies on the compact format, which puts no white space or line feed around the brackets.
QString writeJson(const QJsonValue& value) {
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

QString decodeToJson(const QByteArray& bytes) {
    return writeJson(Amf3Decoder::decode(bytes).toJson());
}

// The text must be UTF-8, which is what QJsonDocument reads.
QByteArray encodeFromJson(const QByteArray& json) {
    return Amf3Encoder::encode(Amf3Value::fromJson(parseJson(json)));
}

class Amf3Command final : public ToolCommand {
public:
    QString name() const override { return QStringLiteral("amf3"); }

    QString usage() const override {
        return QStringLiteral(
            "  amf3 decode                   AMF3 bytes on stdin -> JSON\n"
            "  amf3 decode --hex [HEX]       the same from hexadecimal text (batch: one a line)\n"
            "  amf3 encode [JSON]            JSON (stdin when left out) -> AMF3 bytes on stdout;\n"
            "                                whole numbers within the integer range as integers\n"
            "  amf3 encode --hex [JSON]      the same as hexadecimal text (batch: one JSON a line)\n");
    }

    // takeAction() splits off encode or decode and leaves the remaining arguments in rest, so the
    // options are parsed the same way for both.
    void run(const QStringList& arguments, ToolIo& io) const override {
        QStringList rest;
        const QString action =
            takeAction(arguments, {QStringLiteral("encode"), QStringLiteral("decode")}, rest);
        // --hex is a flag without a value, so the text after it is an ordinary positional
        // argument.
        const ToolArguments parsed(rest, {HEX}, {});
        parsed.expectPositionals(0, 1);
        // An empty optional means the argument was left out, which differs from an empty text
        // given on purpose.
        const std::optional<QString> item =
            parsed.positionals().isEmpty() ? std::nullopt : std::optional(parsed.positionals()[0]);

        if (parsed.flag(HEX)) {
            // Without an item on the command line, the lines of stdin are converted one by one,
            // which works because hexadecimal text and compact JSON contain no line feeds.
            if (action == QLatin1String("decode"))
                io.forEachItem(item, [](const QString& hex) { return decodeToJson(fromHex(hex)); });
            else
                io.forEachItem(item,
                               [](const QString& json) { return toHex(encodeFromJson(json.toUtf8())); });
            return;
        }
        // Raw bytes have no lines: the whole of stdin is one item, and encoded bytes are written
        // as they are, without a line feed.
        if (action == QLatin1String("decode")) {
            // Ignoring the argument would leave the command waiting for stdin with no hint why.
            if (item)
                throw ToolError(QStringLiteral("raw AMF3 bytes come on stdin; use --hex to give them here"));
            io.writeLine(decodeToJson(io.readAll()));
            return;
        }
        // Stdin is read only when no JSON was given as an argument.
        io.write(encodeFromJson(item ? item->toUtf8() : io.readAll()));
    }
};

// The constructor runs during static initialization, before main(), so the command is registered
// without being named anywhere else.
const ToolCommand::Registration registration(std::make_unique<Amf3Command>());

} // namespace

} // namespace vorel::tool
