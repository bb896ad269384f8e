// SPDX-License-Identifier: MIT
#include "room/RoomLineReader.h"

#include "ui/Log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace vorel {

namespace {

// C++ exceptions carry no stack; the dynamic type of the error is what tells where it came from.
QString errorTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
}

} // namespace

RoomLineReader::RoomLineReader() = default;

void RoomLineReader::logDroppedLine() {
    Log::add(QStringLiteral("incomingLine:dropped a line over %1 bytes").arg(MAX_LINE_BYTES));
}

void RoomLineReader::clear() {
    _buffer.clear();
    _scanned = 0;
    _dropping = false;
    _droppedEndsWithCr = false;
    // A clear from inside onMessage ends the read in progress, like destroying the reader does.
    _alive = std::make_shared<char>();
}

void RoomLineReader::append(QByteArrayView bytes) {
    if (_dropping) {
        appendWhileDropping(bytes);
        return;
    }
    _buffer.append(bytes);
    const std::optional<qsizetype> consumed = handleCompleteLines();
    if (!consumed)
        return;
    _buffer.remove(0, *consumed);
    _scanned = _buffer.size();

    const bool endsWithCr = _buffer.endsWith('\r');
    if (_buffer.size() - (endsWithCr ? 1 : 0) > MAX_LINE_BYTES) {
        logDroppedLine();
        _dropping = true;
        _droppedEndsWithCr = endsWithCr;
        _buffer.clear();
        _scanned = 0;
    }
}

std::optional<qsizetype> RoomLineReader::handleCompleteLines() {
    // Shares the bytes, so the line being handled stays valid even when its handler clears or
    // destroys the reader.
    const QByteArray pending = _buffer;
    const std::weak_ptr<char> alive = _alive;
    qsizetype lineStart = 0;
    while (true) {
        // A CR at the end of the previous read may pair with an LF of this one.
        const qsizetype searchFrom = std::max(lineStart, _scanned - 1);
        const qsizetype lineEnd = pending.indexOf("\r\n", searchFrom);
        if (lineEnd < 0)
            return lineStart;
        const QByteArrayView line = QByteArrayView(pending).sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        _scanned = lineStart;
        if (line.size() > MAX_LINE_BYTES)
            logDroppedLine();
        else if (!line.isEmpty())
            handleLine(line);
        if (alive.expired())
            return std::nullopt;
    }
}

void RoomLineReader::appendWhileDropping(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    qsizetype restStart = -1;
    if (_droppedEndsWithCr && bytes.front() == '\n') {
        restStart = 1;
    } else {
        const qsizetype lineEnd = bytes.indexOf(QByteArrayView("\r\n"));
        if (lineEnd >= 0)
            restStart = lineEnd + 2;
    }
    if (restStart < 0) {
        _droppedEndsWithCr = bytes.back() == '\r';
        return;
    }
    _dropping = false;
    _droppedEndsWithCr = false;
    append(bytes.sliced(restStart));
}

void RoomLineReader::handleLine(QByteArrayView line) {
    try {
        const VorelData message = VorelData::fromJsonText(line);
        if (message.hasValidSign() && onMessage)
            onMessage(message);
    } catch (const std::exception& error) {
        Log::add(QStringLiteral("incomingLine:") + errorTypeName(typeid(error)) + QLatin1Char(',') +
                 QString::fromUtf8(error.what()) + QLatin1Char(',') + QString::fromUtf8(line));
    } catch (...) {
        Log::add(QStringLiteral("incomingLine:unknown,unknown error,") + QString::fromUtf8(line));
    }
}

} // namespace vorel
