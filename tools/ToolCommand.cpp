// SPDX-License-Identifier: MIT
#include "tools/ToolCommand.h"

#include "draw/Canvas.h"
#include "platform/codec/PngEncoder.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace vorel::tool {

namespace {

// Holds what the subcommands share: the list they register in, the splitting of arguments, the
// loop over input items, and helpers for hex, picture sizes and PNG output. The list is a local
// static, built on first use, because registrations in different source files run during static
// initialisation in no fixed order and a namespace-level vector might not exist yet. Registering
// adds to the list and sorts it, and lookups read it. Bad input is reported by throwing ToolError,
// so callers get a result or an exception.
std::vector<std::unique_ptr<ToolCommand>>& registry() {
    static std::vector<std::unique_ptr<ToolCommand>> commands;
    return commands;
}

// Large enough for any print, small enough that a typo cannot ask for gigabytes.
constexpr int MAX_PICTURE_SIDE = 16384;

// A lone "-" is too short to be an option and stays positional, while "-5" and "--" both count as
// options.
bool isOption(const QString& argument) {
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

} // namespace

ToolArguments::ToolArguments(const QStringList& arguments, const QStringList& flags,
                             const QStringList& valued) {
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Once "--" has been seen everything is positional, even a second "--".
        if (optionsEnded || !isOption(argument)) {
            _positionals.append(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (flags.contains(argument)) {
            _flags.append(argument);
        } else if (valued.contains(argument)) {
            if (i + 1 >= arguments.size())
                throw ToolError(argument + QStringLiteral(" needs a value"));
            // The next argument is taken as the value whatever it looks like, so "--body --"
            // stores "--" and does not end the options. Advancing i keeps it from being read
            // again, and a repeated option keeps its last value.
            _values[argument] = arguments[++i];
        } else {
            throw ToolError(QStringLiteral("unknown option ") + argument +
                            QStringLiteral(" (use -- before items that begin with -)"));
        }
    }
}

std::optional<QString> ToolArguments::value(const QString& name) const {
    const auto found = _values.find(name);
    if (found == _values.end())
        return std::nullopt;
    return found->second;
}

void ToolArguments::expectPositionals(qsizetype min, qsizetype max) const {
    if (_positionals.size() < min)
        throw ToolError(QStringLiteral("missing argument"));
    // Index max is the first argument too many: with max 1 and the items a b c, the message names
    // b.
    if (_positionals.size() > max)
        throw ToolError(QStringLiteral("unexpected argument ") + _positionals[max]);
}

void ToolIo::forEachItem(const std::optional<QString>& item,
                         const std::function<QString(const QString&)>& handle) {
    // Errors from a single item pass through unchanged, without a line number.
    if (item) {
        writeLine(handle(*item));
        return;
    }
    qint64 lineNumber = 0;
    while (const std::optional<QByteArray> line = readLine()) {
        ++lineNumber;
        try {
            writeLine(handle(QString::fromUtf8(*line)));
        } catch (const std::exception& error) {
            throw ToolError(
                QStringLiteral("line %1: %2").arg(lineNumber).arg(QString::fromUtf8(error.what())));
        }
    }
}

const std::vector<std::unique_ptr<ToolCommand>>& ToolCommand::all() {
    return registry();
}

// Gives nullptr for an unknown name. The list keeps ownership, and sorting it moves only the
// owning pointers, so a returned command stays where it is.
const ToolCommand* ToolCommand::find(const QString& name) {
    const auto& commands = registry();
    const auto found =
        std::find_if(commands.begin(), commands.end(),
                     [&](const std::unique_ptr<ToolCommand>& command) { return command->name() == name; });
    return found == commands.end() ? nullptr : found->get();
}

ToolCommand::Registration::Registration(std::unique_ptr<ToolCommand> command) {
    auto& commands = registry();
    commands.push_back(std::move(command));
    // Sorting after each addition makes the order independent of which source file was initialised
    // first.
    std::sort(commands.begin(), commands.end(),
              [](const std::unique_ptr<ToolCommand>& a, const std::unique_ptr<ToolCommand>& b) {
                  return a->name() < b->name();
              });
}

QString ToolCommand::takeAction(const QStringList& arguments, const QStringList& actions,
                                QStringList& rest) const {
    if (arguments.isEmpty() || !actions.contains(arguments.constFirst()))
        throw ToolError(name() + QStringLiteral(" needs one of: ") + actions.join(QStringLiteral(", ")));
    // rest must not be the same list as arguments, because the action is read from arguments after
    // this assignment.
    rest = arguments.mid(1);
    return arguments.constFirst();
}

// Works on its own copy and replaces one character by one, so the length stays the same: a line
// feed between a and b becomes a single space.
QString printable(QString text) {
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

QString toHex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QByteArray fromHex(const QString& text) {
    QByteArray digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        // QByteArray::fromHex skips characters it does not know, so a typo has to be caught here.
        // The ranges are spelled out because QChar::isDigit also accepts digits of other scripts.
        const bool hexDigit = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                              (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                              (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hexDigit)
            throw ToolError(QStringLiteral("not a hexadecimal digit: ") + c);
        digits.append(c.toLatin1());
    }
    // Without this check "abc" would be read as the two bytes 0a and bc. Blanks were dropped
    // before counting, so "a b" is one byte, and empty text gives no bytes.
    if (digits.size() % 2 != 0)
        throw ToolError(QStringLiteral("odd number of hexadecimal digits"));
    return QByteArray::fromHex(digits);
}

QSize readPictureSize(const QString& option, const QString& text) {
    // At most five digits a side keeps toInt far from overflow. Text that does not match leaves
    // both sides 0, so the range check below refuses it along with 0x600 and 20000x100.
    const auto match = QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(text);
    const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (width < 1 || height < 1 || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE)
        throw ToolError(option + QStringLiteral(" must be WxH, each from 1 to %1: ").arg(MAX_PICTURE_SIDE) +
                        text);
    return {width, height};
}

void writeCanvasPng(Canvas& canvas, bool background, QSize size, const QString& path) {
    // A default QSize is invalid, which selects the 100 % branch. The copy there is exactly as
    // large as the paper, starting at the top left corner, whatever the size of the picture it is
    // cut from.
    const QImage picture =
        size.isValid() ? *canvas.takeScreenShotBitmapDataOrderSize(background, size.width(), size.height())
                       : canvas.takeScreenShotBitmapData(background, true)
                             ->copy(0, 0, canvas.canvasWidth, canvas.canvasHeight);
    // The picture is taken before the file is opened, since opening for writing empties an
    // existing file: an exception while taking it leaves the old file as it was.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(platform::PngEncoder::encode(picture)) < 0)
        throw ToolError(QStringLiteral("cannot write ") + path);
}

} // namespace vorel::tool
