// SPDX-License-Identifier: MIT
#include "draw/Canvas.h"
#include "tools/ToolCommand.h"

namespace vorel::tool {

namespace {

constexpr int PAPER_WIDTH = 1920;
constexpr int PAPER_HEIGHT = 1080;

// Paints stroke records the way a room client does: the canvas itself, fed in order.
class RecordCommand final : public ToolCommand {
public:
    QString name() const override { return QStringLiteral("record"); }
    QString usage() const override {
        return QStringLiteral("record draw [RECORD...] --png OUT [--size WxH] [--background]\n"
                              "    paint stroke records in order on a 1920x1080 paper (one per stdin line\n"
                              "    when none are given); 100 %, or the paper fitted into WxH\n");
    }

    void run(const QStringList& arguments, ToolIo& io) const override {
        QStringList rest;
        takeAction(arguments, {QStringLiteral("draw")}, rest);
        const ToolArguments options(rest, {QStringLiteral("--background")},
                                    {QStringLiteral("--png"), QStringLiteral("--size")});
        const auto output = options.value(QStringLiteral("--png"));
        if (!output || output->isEmpty())
            throw ToolError(QStringLiteral("record draw needs --png OUT"));
        // Left invalid without --size: the paper at 100 %.
        QSize size;
        if (const auto text = options.value(QStringLiteral("--size")))
            size = readPictureSize(QStringLiteral("--size"), *text);

        const StillClock clock;
        const bool background = options.flag(QStringLiteral("--background"));
        auto canvas = std::make_shared<Canvas>();
        // Painted with the paper the picture asks for, so that taking it renders nothing again.
        canvas->setBackground(background);
        canvas->canvasWidth = PAPER_WIDTH;
        canvas->canvasHeight = PAPER_HEIGHT;
        const auto draw = [&canvas](const QString& record) {
            try {
                canvas->input(record);
            } catch (const RecordError&) {
                // A room draws what it can of such a record and goes on; so does the picture.
            }
        };
        const QStringList given = options.positionals();
        for (const QString& record : given)
            draw(record);
        // Lines are painted as they are read: a long log needs no room for all of its text.
        if (given.isEmpty())
            while (const auto line = io.readLine())
                draw(QString::fromUtf8(line->endsWith('\r') ? line->chopped(1) : *line));
        // Only now does the view take the paper's size: until then each record is painted into the
        // canvas's small first view, hardly at all, and the picture is rendered once, in bands on
        // every core, instead of record by record on this one.
        canvas->setGrid(0, 0, PAPER_WIDTH, PAPER_HEIGHT);
        canvas->update();
        writeCanvasPng(*canvas, background, size, *output);
        canvas->dispose();
    }
};

const ToolCommand::Registration registration(std::make_unique<RecordCommand>());

} // namespace

} // namespace vorel::tool
