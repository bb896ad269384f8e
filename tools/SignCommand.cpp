// SPDX-License-Identifier: MIT
#include "room/VorelData.h"
#include "tools/ToolCommand.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vorel::tool {

namespace {

// Works out the sign of a room message given as JSON, from the argument or from each line of
// stdin. Each text is checked and turned into a message first, then printed as its hash or, with
// --frame, signed and printed as framed bytes in hex.
const QString FRAME = QStringLiteral("--frame");

VorelData readMessage(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw ToolError(QStringLiteral("not JSON: ") + error.errorString());
    if (!document.isObject())
        throw ToolError(QStringLiteral("expected a message {\"code\":...,\"data\":...,\"request\":{...}}"));
    // A missing request and a null one both pass, but a text, number or list is stopped here,
    // before fromJson gets the object.
    const QJsonValue request = document.object().value(QLatin1String("request"));
    if (!request.isObject() && !request.isNull() && !request.isUndefined())
        throw ToolError(QStringLiteral("request must be a record or null"));
    return VorelData::fromJson(document.object());
}

class SignCommand final : public ToolCommand {
public:
    QString name() const override { return QStringLiteral("sign"); }

    QString usage() const override {
        return QStringLiteral(
            "  sign [--frame] [MESSAGE]      sign of a room message {\"code\":...,\"data\":...,\n"
            "                                \"request\":{...}}; --frame: the framed bytes in hex\n");
    }

    void run(const QStringList& arguments, ToolIo& io) const override {
        const ToolArguments parsed(arguments, {FRAME}, {});
        parsed.expectPositionals(0, 1);
        const bool frame = parsed.flag(FRAME);
        io.forEachItem(parsed.positionals().isEmpty() ? std::nullopt : std::optional(parsed.positionals()[0]),
                       [frame](const QString& text) {
                           VorelData message = readMessage(text);
                           // Both returns have to be QString, because the lambda's result type is
                           // deduced from them.
                           if (!frame)
                               return message.getHash();
                           // This has to come before frame(), which is handed no sign and works
                           // from the message as it stands.
                           message.updateSign();
                           return toHex(message.frame());
                       });
    }
};

const ToolCommand::Registration registration(std::make_unique<SignCommand>());

} // namespace

} // namespace vorel::tool
