// SPDX-License-Identifier: MIT
#include "tools/ToolCommand.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

using vorel::tool::ToolCommand;
using vorel::tool::ToolFailure;

// stdin and stdout through C stdio: large buffered reads and writes keep batch runs of
// thousands of items cheap.
class StandardIo final : public vorel::tool::ToolIo {
public:
    // A file is mapped rather than copied, since packing reads tens of megabytes of lines this
    // way; anything else is read into one buffer that doubles when full.
    QByteArray readAll() override {
        const long at = std::ftell(stdin);
        if (at >= 0 && _input.open(stdin, QIODevice::ReadOnly) && !_input.isSequential() &&
            _input.size() > at) {
            const qint64 size = _input.size() - at;
            if (const uchar* mapped = _input.map(at, size)) {
                std::fseek(stdin, 0, SEEK_END);
                return QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size));
            }
        }
        constexpr qsizetype FIRST_CAPACITY = qsizetype(1) << 20;
        QByteArray all;
        all.reserve(FIRST_CAPACITY);
        for (;;) {
            if (all.size() == all.capacity())
                all.reserve(2 * all.capacity());
            const qsizetype done = all.size();
            all.resize(all.capacity());
            const size_t got = std::fread(all.data() + done, 1, size_t(all.size() - done), stdin);
            all.resize(done + qsizetype(got));
            if (got == 0)
                return all;
        }
    }

    // A line at a time from stdio's buffer, not a character at a time: batch runs over thousands
    // of items and long logs of drawing records read this way.
    std::optional<QByteArray> readLine() override {
        const ssize_t got = ::getline(&_line, &_capacity, stdin);
        if (got <= 0)
            return std::nullopt;
        const qsizetype length = _line[got - 1] == '\n' ? got - 1 : got;
        return QByteArray(_line, length);
    }

    ~StandardIo() override { std::free(_line); }

    void write(const QByteArray& bytes) override {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    }

    void flush() override { std::fflush(stdout); }

private:
    // Standard input when it is a file: the mapping readAll() hands out lives as long as this.
    QFile _input;
    char* _line = nullptr;
    size_t _capacity = 0;
};

QString usage() {
    QString text =
        QStringLiteral("usage: vorel-tool COMMAND ...\n"
                       "Commands that take one item read one item per line from stdin when it is left\n"
                       "out, and print one result per line. -- ends the options.\n\n");
    for (const auto& command : ToolCommand::all())
        text += command->usage();
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // Painting records needs fonts and a painter, which a GUI application provides, headless.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorel-tool"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);

    if (arguments.isEmpty()) {
        std::fputs(qPrintable(usage()), stderr);
        return 2;
    }
    if (arguments.constFirst() == QLatin1String("--help") || arguments.constFirst() == QLatin1String("-h")) {
        std::fputs(usage().toUtf8().constData(), stdout);
        return 0;
    }
    const ToolCommand* command = ToolCommand::find(arguments.constFirst());
    if (!command) {
        std::fprintf(stderr, "vorel-tool: unknown command %s\n\n%s", qPrintable(arguments.constFirst()),
                     qPrintable(usage()));
        return 2;
    }
    StandardIo io;
    try {
        command->run(arguments.mid(1), io);
    } catch (const ToolFailure& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "vorel-tool %s: %s\n", qPrintable(command->name()), error.what());
        return 1;
    } catch (const std::exception& error) {
        // Usage errors and decoders refusing their input alike: the input was bad.
        std::fflush(stdout);
        std::fprintf(stderr, "vorel-tool %s: %s\n", qPrintable(command->name()), error.what());
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
