// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/VirtualScheduler.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vorel {
class Canvas;
}

namespace vorel::tool {

// Bad usage or bad input: the tool prints the message on stderr and exits with status 2.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit ToolError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The command ran but could not finish its work (a bot that lost its room): the tool prints the
// message on stderr and exits with status 1.
class ToolFailure : public std::runtime_error {
public:
    explicit ToolFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The arguments of one subcommand after its name, with the options it knows taken out.
// "--" ends the options, so items that begin with "-" can still be given (XBase digits do).
class ToolArguments {
public:
    ToolArguments(const QStringList& arguments, const QStringList& flags, const QStringList& valued);

    bool flag(const QString& name) const { return _flags.contains(name); }
    std::optional<QString> value(const QString& name) const;
    const QStringList& positionals() const { return _positionals; }
    // Throws unless there are between min and max positional arguments.
    void expectPositionals(qsizetype min, qsizetype max) const;

private:
    QStringList _flags;
    std::map<QString, QString> _values;
    QStringList _positionals;
};

// Standard streams of the tool. Output is buffered and written at the end or on flush().
class ToolIo {
public:
    virtual ~ToolIo() = default;
    // The whole of stdin; it may refer to memory of this object (a mapped file), so it is valid as
    // long as the object lives.
    virtual QByteArray readAll() = 0;
    // The next line of stdin without its line feed; nothing at the end of the input.
    virtual std::optional<QByteArray> readLine() = 0;
    virtual void write(const QByteArray& bytes) = 0;
    // Hands what was written on at once, for commands that report while they run.
    virtual void flush() {}

    // One result: exactly the text, then one line feed.
    void writeLine(const QString& text) { write(text.toUtf8() + '\n'); }
    // Runs handle on the single item, or, when it was left out, on every line of stdin (one
    // result line per input line). Line numbers in errors count from 1.
    void forEachItem(const std::optional<QString>& item,
                     const std::function<QString(const QString&)>& handle);
};

// One subcommand ("xbase", "package", ...). Each lives in its own file and registers itself
// with a static ToolCommand::Registration, so adding one touches nothing else.
class ToolCommand {
public:
    virtual ~ToolCommand() = default;
    virtual QString name() const = 0;
    // One or more lines "name ARGS  description", shown by --help.
    virtual QString usage() const = 0;
    // arguments: everything after the subcommand name.
    virtual void run(const QStringList& arguments, ToolIo& io) const = 0;

    static const std::vector<std::unique_ptr<ToolCommand>>& all();
    static const ToolCommand* find(const QString& name);

    struct Registration {
        explicit Registration(std::unique_ptr<ToolCommand> command);
    };

protected:
    // Splits off the first argument as the action ("encode", "decode") of commands that have some.
    QString takeAction(const QStringList& arguments, const QStringList& actions, QStringList& rest) const;
};

// Outside text (a name, a chat line, a code read from a file) as part of one output line: control
// characters become spaces, so it can neither break the line nor send terminal escapes.
QString printable(QString text);

// Byte text helpers shared by the commands that speak binary.
QString toHex(const QByteArray& bytes);
// Throws ToolError unless the text is an even number of hexadecimal digits (blanks allowed).
QByteArray fromHex(const QString& text);

// A scheduler of its own kind, the current one for as long as it lives.
template <typename Clock> class ScopedClock {
public:
    ScopedClock() : _previous(platform::Scheduler::setCurrent(&_clock)) {}
    ~ScopedClock() { platform::Scheduler::setCurrent(_previous); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock _clock;
    platform::Scheduler* _previous;
};

// Canvases ask for time; a picture needs none to pass.
using StillClock = ScopedClock<platform::VirtualScheduler>;

// Pictures of the commands that paint. The value of option as WxH, each side from 1 to 16384.
QSize readPictureSize(const QString& option, const QString& text);
// The canvas's paper at 100 % (size invalid) or fitted into size, on the paper colour when
// background is set, written to path as PNG.
void writeCanvasPng(Canvas& canvas, bool background, QSize size, const QString& path);

} // namespace vorel::tool
