// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace vorel::service {

// The database could not be opened or a statement failed.
class ServiceDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compares every byte whatever the first difference, so the time taken does not tell how much of
// a guessed secret was right.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

// A room as the hub and the room server see it. Secrets (keyword, kick password) never leave the
// database: only whether they are set, and whether a given text matches.
struct RoomRecord {
    QString id;
    QString name;
    // Handed to clients by the web API and checked when they join.
    QString roomKey;
    bool hasKeyword = false;
    int clearTimeMinutes = 30;
    double pencilSizeMin = 1;

    bool keyMatches(const QString& key) const { return constantTimeEquals(roomKey.toUtf8(), key.toUtf8()); }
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

struct LogRecord {
    QString roomId;
    int number = 0;
    QString created;
    int messages = 0;
    bool hasThumbnail = false;
};

// Rooms, their thumbnails, recorded drawing logs and service settings in SQLite. ":memory:" keeps
// everything in memory for tests; a file path survives restarts. Keywords and kick passwords are
// stored as salted SHA-256 digests, never as they were given.
class ServiceDatabase {
public:
    explicit ServiceDatabase(const QString& path);
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase&) = delete;
    ServiceDatabase& operator=(const ServiceDatabase&) = delete;

    // Generates the room key. Throws ServiceDatabaseError when the id is taken or empty.
    RoomRecord createRoom(const NewRoom& room);
    std::optional<RoomRecord> room(const QString& id) const;
    // In the order of their creation.
    std::vector<RoomRecord> rooms() const;
    bool keywordMatches(const QString& roomId, const QString& keyword) const;
    // False when the room has no kick password.
    bool kickPasswordMatches(const QString& roomId, const QString& password) const;

    void setRoomThumbnail(const QString& roomId, const QByteArray& png);
    QByteArray roomThumbnail(const QString& roomId) const;

    // Records a log under the room's next number and returns that number.
    int addLog(const QString& roomId, const QByteArray& km2, int messages);
    void replaceLogFile(const QString& roomId, int number, const QByteArray& km2, int messages);
    void setLogThumbnail(const QString& roomId, int number, const QByteArray& png);
    std::optional<QByteArray> logFile(const QString& roomId, int number) const;
    QByteArray logThumbnail(const QString& roomId, int number) const;
    // Newest first.
    std::vector<LogRecord> logs(const QString& roomId) const;

    QString setting(const QString& key, const QString& fallback = {}) const;
    void setSetting(const QString& key, const QString& value);

private:
    class Statement;
    QString secretDigest(const QString& secret) const;
    bool secretMatches(const QString& stored, const QString& given) const;

    QString _connectionName;
};

} // namespace vorel::service
