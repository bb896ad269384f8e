// SPDX-License-Identifier: MIT
#include "draw/XBase.h"
#include "tools/ToolCommand.h"

namespace vorel::tool {

namespace {

// Far beyond any field of a stroke record, yet small enough that a stray digit cannot make the
// tool build a gigantic padding.
constexpr int MAX_WIDTH = 4096;

// Rejects text that is not a number as a whole: "1e3" gives 1000, while "12x" and an empty
// argument leave ok false and throw.
double readNumber(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        throw ToolError(QStringLiteral("not a number: ") + text);
    return value;
}

int readWidth(const QString& text) {
    bool ok = false;
    const int width = text.toInt(&ok);
    // toInt also clears ok when the value does not fit an int, so huge inputs fail here too. 0 and
    // 4096 pass; -1 and 4097 throw.
    if (!ok || width < 0 || width > MAX_WIDTH)
        throw ToolError(QStringLiteral("width must be a whole number from 0 to %1: ").arg(MAX_WIDTH) + text);
    return width;
}

// "N" or "N WIDTH", the same on the command line and on a line of a batch.
QString encodeItem(const QStringList& parts) {
    if (parts.isEmpty() || parts.size() > 2)
        throw ToolError(QStringLiteral("expected N [WIDTH]"));
    // A missing width counts as 1. The width is read before the number, so when both are bad the
    // error names the width.
    const int width = parts.size() == 2 ? readWidth(parts[1]) : 1;
    return XBase::encode(readNumber(parts[0]), width);
}

// Turns numbers into base-94 words and back. run() takes the action off the arguments, checks how
// many are left, then handles either one item from the command line or a batch through ToolIo.
class XBaseCommand final : public ToolCommand {
public:
    QString name() const override { return QStringLiteral("xbase"); }

    QString usage() const override {
        return QStringLiteral(
            "  xbase encode [N [WIDTH]]      base-94 digits of N, at least WIDTH long\n"
            "                                (batch lines: N or N WIDTH)\n"
            "  xbase decode [WORD]           number of base-94 digits (batch: one word a line,\n"
            "                                spaces included)\n");
    }

    void run(const QStringList& arguments, ToolIo& io) const override {
        QStringList rest;
        const QString action =
            takeAction(arguments, {QStringLiteral("encode"), QStringLiteral("decode")}, rest);
        const ToolArguments parsed(rest, {}, {});
        if (action == QLatin1String("encode")) {
            parsed.expectPositionals(0, 2);
            // N and WIDTH arrive here as separate arguments, already in the form encodeItem()
            // takes, so a single item skips the line splitting below.
            if (!parsed.positionals().isEmpty()) {
                io.writeLine(encodeItem(parsed.positionals()));
                return;
            }
            io.forEachItem(std::nullopt, [](const QString& line) {
                // Runs of spaces count as one separator, so "12  3" is N 12 with width 3. A blank
                // line gives an empty list, which encodeItem() refuses.
                return encodeItem(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
            });
            return;
        }
        parsed.expectPositionals(0, 1);
        // The word is passed on whole, never split, because a space in it belongs to the word.
        io.forEachItem(parsed.positionals().isEmpty() ? std::nullopt : std::optional(parsed.positionals()[0]),
                       [](const QString& word) { return QString::number(XBase::decode(word)); });
    }
};

// Constructed during static initialisation, which is how main() can find the command by name
// without mentioning this class.
const ToolCommand::Registration registration(std::make_unique<XBaseCommand>());

} // namespace

} // namespace vorel::tool
