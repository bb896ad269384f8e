// SPDX-License-Identifier: MIT
#include "platform/codec/PoolRuns.h"
#include "room/JVorel2.h"
#include "room/Km2File.h"
#include "room/Km2Writer.h"
#include "tools/ToolCommand.h"

#include <QFile>

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vorel::tool {

namespace {

const QString INFO = QStringLiteral("info");
const QString DUMP = QStringLiteral("dump");
const QString PACK = QStringLiteral("pack");
const QString RENDER = QStringLiteral("render");
// Rooms draw on 1920 x 1080; twice that either way leaves room for other writers of the format.
constexpr int MAX_CANVAS_SIDE = 4096;

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ToolError(QStringLiteral("cannot read ") + path);
    return file.readAll();
}

Km2Log decodeFile(const QByteArray& bytes, const QString& path) {
    try {
        return decodeKm2(bytes);
    } catch (const Km2FormatError& error) {
        throw ToolError(path + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

// A count given on the command line: decimal digits only, so "1e3" or "-1" is refused, not read
// as something else.
qsizetype readCount(const QString& option, const QString& text) {
    bool ok = false;
    const qlonglong count = text.toLongLong(&ok);
    if (!ok || count < 0 || text.startsWith(QLatin1Char('+')))
        throw ToolError(option + QStringLiteral(" must be a whole number from 0: ") + text);
    return qsizetype(count);
}

void info(const QString& path, ToolIo& io) {
    const QByteArray bytes = readFile(path);
    const Km2Log log = decodeFile(bytes, path);
    std::map<QString, qsizetype> counts;
    for (const VorelData& message : log.drawLog)
        ++counts[message.code.value_or(QStringLiteral("(none)"))];
    io.writeLine(QStringLiteral("version %1").arg(log.version));
    io.writeLine(QStringLiteral("bytes %1").arg(bytes.size()));
    io.writeLine(QStringLiteral("canvas %1x%2").arg(log.canvasWidth).arg(log.canvasHeight));
    io.writeLine(QStringLiteral("messages %1").arg(log.drawLog.size()));
    for (const auto& [code, count] : counts)
        io.writeLine(QStringLiteral("code %1 %2").arg(printable(code)).arg(count));
}

void dump(const QString& path, ToolIo& io) {
    for (const VorelData& message : decodeFile(readFile(path), path).drawLog)
        io.write(message.toJsonText() + '\n');
}

// A line of the input with something on it, without its surrounding white space.
struct InputLine {
    QByteArrayView text;
    qint64 number = 0;
};

std::vector<InputLine> linesWithText(QByteArrayView input) {
    std::vector<InputLine> lines;
    qint64 number = 0;
    while (!input.isEmpty()) {
        ++number;
        const qsizetype end = input.indexOf('\n');
        const QByteArrayView text = input.first(end < 0 ? input.size() : end).trimmed();
        if (!text.isEmpty())
            lines.push_back({text, number});
        input = end < 0 ? QByteArrayView() : input.sliced(end + 1);
    }
    return lines;
}

// Lines parsed and encoded together on one thread; the first that is not a message ends the batch.
struct LineBatch {
    Km2MessageBatch messages;
    std::optional<QString> error;
    qint64 errorLine = 0;

    void encode(const std::vector<InputLine>& lines, std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            try {
                messages.addJsonLine(lines[i].text);
            } catch (const std::runtime_error& failure) {
                // Not a message, or one with a text longer than the format can hold.
                error = QString::fromUtf8(failure.what());
                errorLine = lines[i].number;
                return;
            }
        }
    }
};

// Parsing the JSON of each line and encoding its message is nearly all of packing, and the lines
// are apart: batches are parsed and encoded on the pool while this thread writes the ones before
// them into the file, in order. The first bad line in order is the one reported, and nothing is
// written then: the file is made only once every line has been read.
QByteArray packLines(QByteArrayView input, const Km2Log& header) {
    // Shorter batches cost more in hand-over than they gain; longer ones keep the writer waiting
    // for the first.
    constexpr std::size_t BATCH_LINES = 1024;
    const std::vector<InputLine> lines = linesWithText(input);
    Km2Writer writer(header.version, header.canvasWidth, header.canvasHeight, qsizetype(lines.size()));
    std::vector<LineBatch> batches((lines.size() + BATCH_LINES - 1) / BATCH_LINES);
    platform::produceInOrder(
        batches.size(),
        [&](std::size_t batch) {
            batches[batch].encode(lines, batch * BATCH_LINES,
                                  std::min(lines.size(), (batch + 1) * BATCH_LINES));
        },
        [&](std::size_t index) {
            LineBatch& batch = batches[index];
            if (batch.error)
                throw ToolError(QStringLiteral("line %1: %2").arg(batch.errorLine).arg(*batch.error));
            writer.write(std::move(batch.messages));
        });
    return writer.finish();
}

void pack(const QString& path, const ToolArguments& options, ToolIo& io) {
    Km2Log header;
    if (const auto canvas = options.value(QStringLiteral("--canvas"))) {
        const QSize size = readPictureSize(QStringLiteral("--canvas"), *canvas);
        header.canvasWidth = size.width();
        header.canvasHeight = size.height();
    }
    const QByteArray input = io.readAll();
    const QByteArray bytes = packLines(input, header);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw ToolError(QStringLiteral("cannot write ") + path);
}

// Replays the log through a room client that never connects, as the replay screen does, so
// removals and clears count as they did in the room.
void render(const QString& path, const ToolArguments& options) {
    const auto output = options.value(QStringLiteral("--png"));
    if (!output || output->isEmpty())
        throw ToolError(QStringLiteral("km2 render needs --png OUT"));
    QSize size;
    if (const auto text = options.value(QStringLiteral("--size")))
        size = readPictureSize(QStringLiteral("--size"), *text);
    Km2Log log = decodeFile(readFile(path), path);
    qsizetype messages = qsizetype(log.drawLog.size());
    if (const auto at = options.value(QStringLiteral("--at"))) {
        const qsizetype wanted = readCount(QStringLiteral("--at"), *at);
        if (wanted > messages)
            throw ToolError(QStringLiteral("--at %1: the log has %2 messages").arg(wanted).arg(messages));
        messages = wanted;
    }
    // The canvas size comes from the file: a log must not make the painting ask for gigabytes.
    if (log.canvasWidth < 1 || log.canvasHeight < 1 || log.canvasWidth > MAX_CANVAS_SIDE ||
        log.canvasHeight > MAX_CANVAS_SIDE)
        throw ToolError(QStringLiteral("%1: the log's canvas %2x%3 is not from 1x1 to %4x%4")
                            .arg(path)
                            .arg(log.canvasWidth)
                            .arg(log.canvasHeight)
                            .arg(MAX_CANVAS_SIDE));
    const QSize paper(log.canvasWidth, log.canvasHeight);

    const StillClock clock;
    const bool background = options.flag(QStringLiteral("--background"));
    const auto client = std::make_shared<JVorel2>(std::nullopt, std::nullopt, 0, std::nullopt);
    // Painted with the paper the picture asks for, so that taking it renders nothing again.
    client->setBackground(background);
    client->canvasWidth = paper.width();
    client->canvasHeight = paper.height();
    client->setGrid(0, 0, paper.width(), paper.height());
    client->update();
    for (qsizetype i = 0; i < messages; ++i) {
        VorelData& message = log.drawLog[std::size_t(i)];
        // Logged messages are replayed as received: their signs are not checked.
        message.sign.reset();
        try {
            client->incomingVorelData(message);
        } catch (const std::exception&) {
            // A room goes on after a message it cannot read; so does the picture.
        }
    }
    writeCanvasPng(*client, background, size, *output);
    client->dispose();
}

class Km2Command final : public ToolCommand {
public:
    QString name() const override { return QStringLiteral("km2"); }
    QString usage() const override {
        return QStringLiteral(
            "km2 info FILE  a drawing log's version, size in bytes, canvas, message count and count per "
            "code\n"
            "km2 dump FILE  its messages as JSON lines {sign, code, data, request}\n"
            "km2 pack OUT [--canvas WxH]  JSON lines from stdin into a drawing log (canvas 1920x1080)\n"
            "km2 render FILE --png OUT [--at N] [--size WxH] [--background]\n"
            "    the picture the log draws (after its first N messages with --at); 100 %, or fitted\n"
            "    into WxH\n");
    }

    void run(const QStringList& arguments, ToolIo& io) const override {
        QStringList rest;
        const QString action = takeAction(arguments, {INFO, DUMP, PACK, RENDER}, rest);
        const ToolArguments options =
            action == PACK ? ToolArguments(rest, {}, {QStringLiteral("--canvas")})
            : action == RENDER
                ? ToolArguments(rest, {QStringLiteral("--background")},
                                {QStringLiteral("--png"), QStringLiteral("--at"), QStringLiteral("--size")})
                : ToolArguments(rest, {}, {});
        options.expectPositionals(1, 1);
        const QString& path = options.positionals().constFirst();
        if (action == INFO)
            info(path, io);
        else if (action == DUMP)
            dump(path, io);
        else if (action == PACK)
            pack(path, options, io);
        else
            render(path, options);
    }
};

const ToolCommand::Registration registration(std::make_unique<Km2Command>());

} // namespace

} // namespace vorel::tool
