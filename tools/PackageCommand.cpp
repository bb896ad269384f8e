// SPDX-License-Identifier: MIT
#include "draw/DataPackage.h"
#include "tools/ToolCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorel::tool {

namespace {

// Converts between packed text and its JSON form, in either direction. The first argument picks
// the direction, and one function then converts one text at a time, while forEachItem supplies the
// texts from the argument or from stdin. The JSON that decoding prints has the shape encoding
// reads, so the output of one can be fed to the other line by line.
const QString BODY = QStringLiteral("--body");

// Takes the quoting and escaping from Qt's JSON writer, which is given an array here: a"b is
// written as ["a\"b"], and cutting the first and last byte leaves "a\"b".
QString jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// {"headers":[...],"data":"..."} with the members in this order, which QJsonObject would sort.
QString packageJson(const DataPackage& package) {
    const QJsonArray headers = QJsonArray::fromStringList(package.headers);
    return QStringLiteral("{\"headers\":") +
           QString::fromUtf8(QJsonDocument(headers).toJson(QJsonDocument::Compact)) +
           QStringLiteral(",\"data\":") + jsonString(package.data) + QLatin1Char('}');
}

// A batch line of package encode is the JSON that package decode prints.
QString encodeJsonLine(const QString& line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw ToolError(QStringLiteral("not JSON: ") + error.errorString());
    if (!document.isObject())
        throw ToolError(QStringLiteral("expected {\"headers\":[...],\"data\":\"...\"}"));
    const QJsonObject object = document.object();
    const QJsonValue headers = object.value(QLatin1String("headers"));
    const QJsonValue data = object.value(QLatin1String("data"));
    // A missing member passes and counts as empty, so {} encodes no headers and empty data. An
    // explicit null is not the same as missing and is refused.
    if (!(headers.isArray() || headers.isUndefined()) || !(data.isString() || data.isUndefined()))
        throw ToolError(QStringLiteral("headers must be a list of texts and data a text"));
    QStringList headerTexts;
    // A missing list converts to an empty array, so the loop does not run. Each element is checked
    // because toString would turn a number such as 5 into an empty text without any error.
    for (const QJsonValue header : headers.toArray()) {
        if (!header.isString())
            throw ToolError(QStringLiteral("headers must be a list of texts"));
        headerTexts.append(header.toString());
    }
    return DataPackage::encode(headerTexts, data.toString());
}

class PackageCommand final : public ToolCommand {
public:
    QString name() const override { return QStringLiteral("package"); }

    QString usage() const override {
        return QStringLiteral(
            "  package encode HEADER... [--body BODY]\n"
            "                                packed text (batch lines: "
            "{\"headers\":[...],\"data\":\"...\"})\n"
            "  package decode [TEXT]         {\"headers\":[...],\"data\":\"...\"} of a packed text\n");
    }

    void run(const QStringList& arguments, ToolIo& io) const override {
        QStringList rest;
        const QString action =
            takeAction(arguments, {QStringLiteral("encode"), QStringLiteral("decode")}, rest);
        if (action == QLatin1String("encode")) {
            const ToolArguments parsed(rest, {}, {BODY});
            const std::optional<QString> body = parsed.value(BODY);
            // Either a header or --body means one result and stdin is left unread. An empty --body
            // value still counts as given, since the optional is set.
            if (body || !parsed.positionals().isEmpty()) {
                io.writeLine(DataPackage::encode(parsed.positionals(), body.value_or(QString())));
                return;
            }
            io.forEachItem(std::nullopt, encodeJsonLine);
            return;
        }
        // takeAction has refused every other word, so only decode is left here.
        const ToolArguments parsed(rest, {}, {});
        parsed.expectPositionals(0, 1);
        io.forEachItem(parsed.positionals().isEmpty() ? std::nullopt : std::optional(parsed.positionals()[0]),
                       [](const QString& text) { return packageJson(DataPackage::decode(text)); });
    }
};

const ToolCommand::Registration registration(std::make_unique<PackageCommand>());

} // namespace

} // namespace vorel::tool
