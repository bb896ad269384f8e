// SPDX-License-Identifier: MIT
#include "draw/Canvas.h"
#include "platform/codec/PngEncoder.h"
#include "platform/time/VirtualScheduler.h"
#include "tools/ToolCommand.h"

#include <QFile>
#include <QRegularExpression>

namespace vorel::tool {

namespace {

constexpr int PAPER_WIDTH = 1920;
constexpr int PAPER_HEIGHT = 1080;
// Large enough for any print, small enough that a typo cannot ask for gigabytes.
constexpr int MAX_SIDE = 16384;

QSize readSize(const QString& text) {
    const auto match = QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(text);
    const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE)
        throw ToolError(QStringLiteral("--size must be WxH, each from 1 to %1: ").arg(MAX_SIDE) + text);
    return {width, height};
}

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
            size = readSize(*text);

        QStringList records = options.positionals();
        if (records.isEmpty())
            while (const auto line = io.readLine())
                records << QString::fromUtf8(line->endsWith('\r') ? line->chopped(1) : *line);

        // The canvas asks the scheduler for time; a still clock is all a picture needs.
        platform::VirtualScheduler scheduler;
        platform::Scheduler* previous = platform::Scheduler::setCurrent(&scheduler);
        QImage picture;
        {
            auto canvas = std::make_shared<Canvas>();
            canvas->canvasWidth = PAPER_WIDTH;
            canvas->canvasHeight = PAPER_HEIGHT;
            canvas->setGrid(0, 0, PAPER_WIDTH, PAPER_HEIGHT);
            canvas->update();
            for (const QString& record : records) {
                try {
                    canvas->input(record);
                } catch (const RecordError&) {
                    // A room draws what it can of such a record and goes on; so does the picture.
                }
            }
            const bool background = options.flag(QStringLiteral("--background"));
            picture = size.isValid() ? *canvas->takeScreenShotBitmapDataOrderSize(background, size.width(),
                                                                                  size.height())
                                     : canvas->takeScreenShotBitmapData(background, true)
                                           ->copy(0, 0, PAPER_WIDTH, PAPER_HEIGHT);
            canvas->dispose();
        }
        platform::Scheduler::setCurrent(previous);

        QFile file(*output);
        if (!file.open(QIODevice::WriteOnly) || file.write(platform::PngEncoder::encode(picture)) < 0)
            throw ToolError(QStringLiteral("cannot write ") + *output);
    }
};

const ToolCommand::Registration registration(std::make_unique<RecordCommand>());

} // namespace

} // namespace vorel::tool
