// SPDX-License-Identifier: MIT
#pragma once

#include "room/Km2File.h"
#include "service/RoomSecrets.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vorel::service {

class BlobReader;

// The database could not be opened or a statement failed.
class ServiceDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compares every byte whatever the first difference, so the time taken does not tell how much of
// a guessed secret was right.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

// A room as the hub and the room server see it. Secrets (keyword, kick password, a keyword room's
// key) never leave the database: only whether they are set, and whether a given text matches.
struct RoomRecord {
    QString id;
    QString name;
    // Handed to clients by the web API and checked when they join. Empty for a keyword room: its
    // key is handed out for the keyword only (ServiceDatabase::roomKeyFor), except by createRoom.
    QString roomKey;
    bool hasKeyword = false;
    int clearTimeMinutes = 30;
    double pencilSizeMin = 1;
};

struct NewRoom {
    QString id;
    QString name;
    // Empty: an open room.
    QString keyword;
    // Empty: nobody can kick in this room.
    QString kickPassword;
    int clearTimeMinutes = 30;
    double pencilSizeMin = 1;
};

// A round that was running when the service stopped, as far as it had been written.
struct StoredRound {
    QString roomId;
    QString roundId;
    // Wall-clock milliseconds since the epoch, so the round's clock goes on across a restart.
    qint64 startedMs = 0;
    qint64 nextStrokeIndex = 1;
    // The signed lines of its strokes and removals, CR LF included, in relay order.
    std::vector<QByteArray> lines;
};

// How much recorded drawing the service keeps; the oldest logs go first.
struct RetentionLimits {
    int maxLogsPerRoom = 200;
    qint64 maxTotalLogBytes = qint64(2) << 30;
};

// One change to the running rounds' record; RoundRecorder writes them in batches.
struct RoundChange {
    enum class Kind {
        // A round started (at time).
        Begin,
        // One more relayed line (bytes) of the round at position seq, strokes up to nextStrokeIndex.
        Append,
        // The round is over: its lines become the room's next log (when there are any).
        End,
        // The thumbnail (bytes) of the log recorded from the round.
        LogThumbnail,
    };
    Kind kind = Kind::Append;
    QString roomId;
    QString roundId;
    QByteArray bytes;
    qint64 seq = 0;
    // Begin: when the round started; End: when it ended (the log's date).
    QDateTime time;
    qint64 nextStrokeIndex = 0;
};

struct LogRecord {
    QString roomId;
    int number = 0;
    QString created;
    int messages = 0;
    bool hasThumbnail = false;
};

// Rooms, their thumbnails, recorded drawing logs and service settings, in SQLite or PostgreSQL with
// the same tables and meaning. ":memory:" keeps everything in memory for tests, a file path is an
// SQLite file that survives restarts, and a postgresql://user:password@host:port/database address
// (connection parameters as its query) is a PostgreSQL database that many nodes share. The schema is
// created and upgraded on opening. Nothing in the file admits to a
// keyword room or kicks without the secret (RoomSecrets): room keys are checked against digests,
// a keyword room's key is kept sealed under its keyword, kick passwords as slow hashes.
class ServiceDatabase {
public:
    explicit ServiceDatabase(const QString& location, SecretHashCost cost = {});
    static bool isPostgresqlAddress(const QString& location);
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase&) = delete;
    ServiceDatabase& operator=(const ServiceDatabase&) = delete;

    // Generates the room key. Throws ServiceDatabaseError when the id is taken or empty.
    RoomRecord createRoom(const NewRoom& room);
    std::optional<RoomRecord> room(const QString& id) const;
    // In the order of their creation.
    std::vector<RoomRecord> rooms() const;
    bool roomKeyMatches(const QString& roomId, const QString& key) const;
    // The key of the room for a visitor who gives its keyword (an open room's key for anyone);
    // nullopt for a wrong keyword or an unknown room.
    std::optional<QString> roomKeyFor(const QString& roomId, const QString& keyword);
    // False when the room has no kick password.
    bool kickPasswordMatches(const QString& roomId, const QString& password);

    void setRoomThumbnail(const QString& roomId, const QByteArray& png);
    QByteArray roomThumbnail(const QString& roomId) const;

    // Records a log under the room's next number and returns that number; created defaults to now.
    int addLog(const QString& roomId, const QByteArray& km2, int messages, const QString& roundId = {},
               const QDateTime& created = {});
    void setLogThumbnail(const QString& roomId, int number, const QByteArray& png);
    std::optional<QByteArray> logFile(const QString& roomId, int number) const;
    QByteArray logThumbnail(const QString& roomId, int number) const;
    // Newest first.
    std::vector<LogRecord> logs(const QString& roomId) const;
    // The stored files read piece by piece, for answers that go at their reader's pace; null when
    // there is none (an empty thumbnail counts as none).
    std::unique_ptr<BlobReader> openLogFile(const QString& roomId, int number) const;
    std::unique_ptr<BlobReader> openLogThumbnail(const QString& roomId, int number) const;
    std::unique_ptr<BlobReader> openRoomThumbnail(const QString& roomId) const;

    // Writes the changes in one transaction, all or none; throws ServiceDatabaseError. Ending a round
    // applies the retention limits.
    void applyRoundChanges(const std::vector<RoundChange>& changes, const RetentionLimits& retention);
    // The rounds written and not ended, oldest first: all of them, or those of one room.
    std::vector<StoredRound> storedRounds(const QString& roomId = {}) const;

    const QString& path() const { return _path; }
    bool inMemory() const { return _path == QLatin1String(":memory:"); }

    QString setting(const QString& key, const QString& fallback = {}) const;
    void setSetting(const QString& key, const QString& value);

private:
    class Statement;
    QSqlDatabase openSqlite();
    QSqlDatabase openPostgresql();
    bool hasColumn(const char* table, const char* column) const;
    // Runs the work in one transaction, all or none; throws ServiceDatabaseError.
    void inTransaction(const std::function<void()>& work);
    // Earlier databases kept keyword rooms' keys in the clear.
    void upgradeKeys();
    // The drawing log of a round that ends in the batch: its lines written before, and the batch's.
    Km2Log roundLog(const QString& roundId, const std::vector<RoundChange>& batch) const;
    // Records the ended round's KM2 (none when nothing was drawn) and forgets the round.
    void recordRound(const RoundChange& end, const QByteArray& km2, int messages,
                     const RetentionLimits& retention);
    void applyRetention(const QString& roomId, const RetentionLimits& retention);
    // The column of the row of the table that the condition, with its values bound, finds.
    std::unique_ptr<BlobReader> openBlob(const char* table, const char* column, const QString& condition,
                                         const std::vector<QVariant>& values) const;

    QString _path;
    // The location as messages show it.
    QString _label;
    bool _postgresql = false;
    QString _connectionName;
    RoomSecrets _secrets;
};

} // namespace vorel::service
