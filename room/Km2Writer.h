// SPDX-License-Identifier: MIT
#pragma once

#include "platform/codec/Amf3Encoder.h"
#include "platform/codec/ParallelDeflater.h"
#include "room/PlainMessageLine.h"
#include "room/VorelData.h"

#include <QByteArray>

namespace vorel {

// Messages encoded apart from the file they go into, on any thread: most of the work of writing
// them, done where they are made, while Km2Writer::write only settles which texts the file has
// already written.
class Km2MessageBatch {
public:
    // Throws Km2FormatError when the message cannot be written as AMF3 (a text beyond the
    // format's limits).
    void add(const VorelData& message);
    // The message of one JSON line, as add(VorelData::fromJsonText(line)) writes it; a line in the
    // plain form rooms relay nearly all messages in is read straight into the encoding, without a
    // JSON tree. Throws MessageFormatError when the line is not a message, Km2FormatError as add().
    void addJsonLine(QByteArrayView line);
    qsizetype size() const { return _count; }

private:
    friend class Km2Writer;
    platform::Amf3Encoder _encoder{platform::Amf3Encoder::References::Deferred};
    qsizetype _count = 0;
    // Kept from line to line, so that its member list is allocated once.
    PlainMessageLine _plain;
};

// Writes a drawing log file message by message, for callers whose messages arrive a batch at a
// time and need not all be held: the file is the one encodeKm2 writes for the same messages. The
// number of messages comes first in the file, so it is given up front. Compression runs on Qt's
// global thread pool while the messages are still being written.
class Km2Writer {
public:
    Km2Writer(qint32 version, int canvasWidth, int canvasHeight, qsizetype messageCount);

    // Throws Km2FormatError when the message cannot be written as AMF3 (a text beyond the
    // format's limits), std::logic_error beyond the announced number of messages.
    void write(const VorelData& message);
    // The batch's messages, as write() would write them one by one; the batch is used up.
    void write(Km2MessageBatch&& batch);
    // The whole file. Throws std::logic_error when fewer messages were written than announced.
    QByteArray finish();

private:
    void count(qsizetype messages);
    void passOnFullPieces();

    const qint32 _version;
    const qsizetype _messageCount;
    qsizetype _written = 0;
    platform::ParallelDeflater _deflater;
    platform::Amf3Encoder _encoder;
};

} // namespace vorel
