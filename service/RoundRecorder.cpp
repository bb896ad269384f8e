// SPDX-License-Identifier: MIT
#include "service/RoundRecorder.h"

#include <QCoreApplication>
#include <QtDebug>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace vorel::service {

namespace {

// Sets the fields that each kind of change carries. The rest keep their defaults unless the caller
// fills them in, and applyRoundChanges reads of them only what the kind at hand needs.
RoundChange changeOf(RoundChange::Kind kind, const QString& roomId, const QString& roundId) {
    RoundChange change;
    change.kind = kind;
    change.roomId = roomId;
    change.roundId = roundId;
    return change;
}

} // namespace

// The thread that writes a database file, with a connection of its own (a connection serves the
// thread that opened it). It takes one batch after another; each result goes back to the event
// loop, to the recorder if it is still there.
class RoundRecorder::Writer {
public:
    Writer(QString path, RetentionLimits retention) : _path(std::move(path)), _retention(retention) {}

    // The thread holds a shared pointer to its own Writer, so the object outlives run() whatever
    // the recorder does.
    void start(const std::shared_ptr<Writer>& self) {
        _thread = std::thread([self] { self->run(); });
    }

    // The lock covers only the push, never a database write, so the event loop is not held up by
    // the disk here.
    void write(std::vector<RoundChange> batch) {
        {
            std::lock_guard lock(_mutex);
            _batches.push_back(std::move(batch));
        }
        _wake.notify_one();
    }

    // Writes what was handed over, then ends the thread.
    void stop() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_one();
        _thread.join();
    }

    // Only touched on the event loop.
    RoundRecorder* owner = nullptr;

private:
    void run() {
        // Opened, used and closed on this thread alone, as a local of its function.
        std::optional<ServiceDatabase> database;
        for (;;) {
            std::vector<RoundChange> batch;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return _stopping || !_batches.empty(); });
                // The wait ends with an empty queue only when stopping, so batches handed over
                // before stop() are still written before the thread ends.
                if (_batches.empty())
                    break;
                batch = std::move(_batches.front());
                _batches.pop_front();
            }
            QString error;
            try {
                // The first batch opens the database. A failed open is reported as that batch's
                // failure and leaves the optional empty, so the next batch tries again.
                if (!database)
                    database.emplace(_path);
                database->applyRoundChanges(batch, _retention);
            } catch (const std::exception& failure) {
                error = QString::fromUtf8(failure.what());
            }
            // The batch goes back after success too: finished() needs its sizes to lower
            // _unsavedBytes, and after a failure its changes to queue them again.
            report(std::move(batch), error);
        }
    }

    void report(std::vector<RoundChange> batch, const QString& error) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) {
            if (!error.isEmpty())
                qWarning("recording: %s", qUtf8Printable(error));
            return;
        }
        // The call runs on the application's thread, where owner is also set and cleared, so owner
        // needs no lock. The captured pointer keeps the Writer alive if the recorder is destroyed
        // before the call runs; owner is null by then.
        QMetaObject::invokeMethod(
            application,
            [self = _self.lock(), batch = std::move(batch), error]() mutable {
                if (self && self->owner)
                    self->owner->finished(std::move(batch), error);
                else if (!error.isEmpty())
                    qWarning("recording: %s", qUtf8Printable(error));
            },
            Qt::QueuedConnection);
    }

    friend class RoundRecorder;
    const QString _path;
    const RetentionLimits _retention;
    // Weak, because a shared pointer to itself would keep the Writer alive forever.
    std::weak_ptr<Writer> _self;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::vector<RoundChange>> _batches;
    bool _stopping = false;
};

RoundRecorder::RoundRecorder(std::shared_ptr<ServiceDatabase> database, const RecordingOptions& options)
    : _database(std::move(database)), _options(options) {
    if (_database->inMemory())
        return;
    _writer = std::make_shared<Writer>(_database->path(), _options.retention);
    // Both _self and owner are set before the thread starts, since its first report already uses
    // them.
    _writer->_self = _writer;
    _writer->owner = this;
    _writer->start(_writer);
}

RoundRecorder::~RoundRecorder() {
    if (_flushTimer)
        platform::Scheduler::current().cancel(_flushTimer);
    // The last flush may end in finished(), which must no longer call out of a recorder that is
    // being destroyed.
    onWriteStateChanged = nullptr;
    if (!_writer) {
        flush();
        return;
    }
    // Results still on their way to the event loop find no owner and at most log their error.
    // stop() then blocks until the queued batches have been tried.
    _writer->owner = nullptr;
    if (!_pending.empty())
        _writer->write(std::move(_pending));
    _writer->stop();
}

void RoundRecorder::beginRound(const QString& roomId, const QString& roundId, const QDateTime& started,
                               qint64 nextStrokeIndex) {
    RoundChange change = changeOf(RoundChange::Kind::Begin, roomId, roundId);
    change.time = started;
    change.nextStrokeIndex = nextStrokeIndex;
    queue(std::move(change));
}

void RoundRecorder::append(const QString& roomId, const QString& roundId, qint64 seq, const QByteArray& line,
                           qint64 nextStrokeIndex) {
    RoundChange change = changeOf(RoundChange::Kind::Append, roomId, roundId);
    change.bytes = line;
    change.seq = seq;
    change.nextStrokeIndex = nextStrokeIndex;
    queue(std::move(change));
}

void RoundRecorder::endRound(const QString& roomId, const QString& roundId, const QDateTime& ended) {
    RoundChange change = changeOf(RoundChange::Kind::End, roomId, roundId);
    change.time = ended;
    queue(std::move(change));
}

void RoundRecorder::setLogThumbnail(const QString& roomId, const QString& roundId, const QByteArray& png) {
    RoundChange change = changeOf(RoundChange::Kind::LogThumbnail, roomId, roundId);
    change.bytes = png;
    queue(std::move(change));
}

// Counts only the payload, so a Begin or End adds nothing to _unsavedBytes while a line of 80
// bytes adds 80.
void RoundRecorder::queue(RoundChange change) {
    _unsavedBytes += change.bytes.size();
    _pending.push_back(std::move(change));
    // Memory is written at once: there is no disk to spare, and tests see every change as made.
    if (!_writer && _failingRooms.isEmpty()) {
        flush();
        return;
    }
    // No timer is needed while a batch is in flight, as finished() arms one for what was queued
    // meanwhile, nor while rooms are failing, as the retry timer is running then.
    if (!_flushTimer && !_inFlight && _failingRooms.isEmpty())
        armFlush(_options.flushIntervalMs);
}

void RoundRecorder::armFlush(double delayMs) {
    _flushTimer = platform::Scheduler::current().setTimeout(delayMs, [this] {
        _flushTimer = 0;
        flush();
    });
}

void RoundRecorder::flush() {
    // At most one batch is out at a time, so a failed one can go back in front of everything
    // queued after it.
    if (_inFlight || _pending.empty())
        return;
    std::vector<RoundChange> batch = std::move(_pending);
    // A moved-from vector has no specified content, so it is emptied before new changes go in.
    _pending.clear();
    _inFlight = true;
    if (_writer) {
        _writer->write(std::move(batch));
        return;
    }
    QString error;
    try {
        _database->applyRoundChanges(batch, _options.retention);
    } catch (const ServiceDatabaseError& failure) {
        error = QString::fromUtf8(failure.what());
    }
    finished(std::move(batch), error);
}

// Takes the outcome of a batch from the Writer or straight from flush(). _unsavedBytes falls only
// on success, so failed changes keep counting towards full().
void RoundRecorder::finished(std::vector<RoundChange> batch, const QString& error) {
    _inFlight = false;
    if (!error.isEmpty()) {
        // Written again first, before anything queued since, so every round keeps its order.
        QSet<QString> newlyFailing;
        // Only rooms not yet known to fail are announced, so repeated retries do not report the
        // same room again.
        for (const RoundChange& change : batch)
            if (!_failingRooms.contains(change.roomId))
                newlyFailing.insert(change.roomId);
        qWarning("recording: %s; %zu changes are written again in %d ms", qUtf8Printable(error), batch.size(),
                 _options.retryIntervalMs);
        batch.insert(batch.end(), std::make_move_iterator(_pending.begin()),
                     std::make_move_iterator(_pending.end()));
        _pending = std::move(batch);
        _failingRooms.unite(newlyFailing);
        // A normal flush timer may be pending; it gives way to the longer retry delay.
        if (_flushTimer)
            platform::Scheduler::current().cancel(_flushTimer);
        armFlush(_options.retryIntervalMs);
        if (!newlyFailing.isEmpty() && onWriteStateChanged)
            onWriteStateChanged(newlyFailing, true);
        return;
    }
    for (const RoundChange& change : batch)
        _unsavedBytes -= change.bytes.size();
    if (!_failingRooms.isEmpty()) {
        qInfo("recording: the queued changes have been written");
        // Emptied before the callback runs, so changes queued from within it are treated as in
        // normal running.
        const QSet<QString> recovered = std::exchange(_failingRooms, {});
        if (onWriteStateChanged)
            onWriteStateChanged(recovered, false);
    }
    if (!_pending.empty() && !_flushTimer)
        armFlush(_options.flushIntervalMs);
}

} // namespace vorel::service
