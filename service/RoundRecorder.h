// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"
#include "service/ServiceDatabase.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vorel::service {

struct RecordingOptions {
    // A relayed stroke is on the disk at most this long (plus one write) after it was relayed.
    int flushIntervalMs = 200;
    // After a failed write the same changes are written again at this interval.
    int retryIntervalMs = 1000;
    // Bytes of changes held while they cannot be written; beyond it the rooms take no new strokes.
    qint64 maxUnsavedBytes = qint64(256) << 20;
    RetentionLimits retention;
};

// Writes the rounds as they are drawn: every relayed line, every round's start and end, and the
// thumbnails of recorded logs go to the database in batches, one transaction every
// flushIntervalMs, so a restarted service finds each round as it was. Recording a round (building
// its drawing log and keeping the logs within the retention limits) is one of those changes. A
// database file is written on a thread of its own with its own connection, so neither the disk
// nor a long round stalls the rooms; an in-memory database (tests) is written on the event loop
// as each change is made.
// A batch that fails stays queued, in order, and is written again until it succeeds.
class RoundRecorder {
public:
    RoundRecorder(std::shared_ptr<ServiceDatabase> database, const RecordingOptions& options);
    // Writes what is still queued before it returns.
    ~RoundRecorder();
    RoundRecorder(const RoundRecorder&) = delete;
    RoundRecorder& operator=(const RoundRecorder&) = delete;

    void beginRound(const QString& roomId, const QString& roundId, const QDateTime& started,
                    qint64 nextStrokeIndex);
    // The line at position seq of the round; nextStrokeIndex is the room's next index after it.
    void append(const QString& roomId, const QString& roundId, qint64 seq, const QByteArray& line,
                qint64 nextStrokeIndex);
    // Records the round as the room's next log when it has lines, and forgets it.
    void endRound(const QString& roomId, const QString& roundId, const QDateTime& ended);
    void setLogThumbnail(const QString& roomId, const QString& roundId, const QByteArray& png);
    // So much waits to be written that nothing more should be drawn until it is.
    bool full() const { return _unsavedBytes >= _options.maxUnsavedBytes; }

    // Rooms whose changes could not be written (failing) or, later, have been written after all.
    std::function<void(const QSet<QString>& roomIds, bool failing)> onWriteStateChanged;

private:
    class Writer;

    void queue(RoundChange change);
    void armFlush(double delayMs);
    void flush();
    void finished(std::vector<RoundChange> batch, const QString& error);

    std::shared_ptr<ServiceDatabase> _database;
    RecordingOptions _options;
    std::shared_ptr<Writer> _writer;
    std::vector<RoundChange> _pending;
    bool _inFlight = false;
    // Of the changes queued and in flight.
    qint64 _unsavedBytes = 0;
    QSet<QString> _failingRooms;
    platform::TimerId _flushTimer = 0;
};

} // namespace vorel::service
