// SPDX-License-Identifier: MIT
#include "service/ServiceDatabase.h"

#include "platform/time/Scheduler.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace vorel::service {

namespace {

constexpr QLatin1StringView SCHEMA[] = {
    QLatin1StringView("CREATE TABLE IF NOT EXISTS rooms ("
                      " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                      " id TEXT NOT NULL UNIQUE,"
                      " name TEXT NOT NULL,"
                      " room_key TEXT NOT NULL,"
                      " keyword_digest TEXT NOT NULL DEFAULT '',"
                      " kick_password_digest TEXT NOT NULL DEFAULT '',"
                      " clear_time INTEGER NOT NULL,"
                      " pencil_size_min REAL NOT NULL,"
                      " thumbnail BLOB)"),
    QLatin1StringView("CREATE TABLE IF NOT EXISTS logs ("
                      " room_id TEXT NOT NULL,"
                      " number INTEGER NOT NULL,"
                      " created TEXT NOT NULL,"
                      " messages INTEGER NOT NULL,"
                      " km2 BLOB NOT NULL,"
                      " thumbnail BLOB,"
                      " PRIMARY KEY (room_id, number))"),
    QLatin1StringView("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
};

QString randomHex(int bytes) {
    QByteArray random(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(random.data()),
                                         reinterpret_cast<quint32*>(random.data() + bytes));
    return QString::fromLatin1(random.toHex());
}

RoomRecord roomFrom(const QSqlQuery& query) {
    RoomRecord room;
    room.id = query.value(0).toString();
    room.name = query.value(1).toString();
    room.roomKey = query.value(2).toString();
    room.hasKeyword = !query.value(3).toString().isEmpty();
    room.clearTimeMinutes = query.value(4).toInt();
    room.pencilSizeMin = query.value(5).toDouble();
    return room;
}

const QLatin1StringView ROOM_COLUMNS("id, name, room_key, keyword_digest, clear_time, pencil_size_min");

} // namespace

bool constantTimeEquals(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// One prepared statement; every failure becomes a ServiceDatabaseError naming the statement.
class ServiceDatabase::Statement {
public:
    Statement(const QString& connectionName, const QString& sql)
        : _query(QSqlDatabase::database(connectionName, false)), _sql(sql) {
        if (!_query.prepare(sql))
            fail();
    }
    Statement& bind(const QVariant& value) {
        _query.addBindValue(value);
        return *this;
    }
    // The statement is spent: the query, with its results, moves to the caller.
    QSqlQuery run() {
        if (!_query.exec())
            fail();
        return std::move(_query);
    }

private:
    [[noreturn]] void fail() const {
        throw ServiceDatabaseError("database: " + _query.lastError().text().toStdString() + " in " +
                                   _sql.left(60).toStdString());
    }
    QSqlQuery _query;
    QString _sql;
};

ServiceDatabase::ServiceDatabase(const QString& path) {
    // Several services may run in one process (tests), each on its own connection.
    static std::atomic<int> instances{0};
    _connectionName = QStringLiteral("vorel-service-%1").arg(instances++);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connectionName);
    database.setDatabaseName(path);
    if (!database.open()) {
        const std::string reason = database.lastError().text().toStdString();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(_connectionName);
        throw ServiceDatabaseError("database: cannot open " + path.toStdString() + ": " + reason);
    }
    for (const auto& statement : SCHEMA)
        Statement(_connectionName, statement).run();
}

ServiceDatabase::~ServiceDatabase() {
    {
        QSqlDatabase database = QSqlDatabase::database(_connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(_connectionName);
}

QString ServiceDatabase::secretDigest(const QString& secret) const {
    // Empty, not null: the column means "no secret" by an empty text.
    if (secret.isEmpty())
        return QStringLiteral("");
    const QString salt = randomHex(16);
    return salt + QLatin1Char('$') +
           QString::fromLatin1(
               QCryptographicHash::hash((salt + secret).toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool ServiceDatabase::secretMatches(const QString& stored, const QString& given) const {
    const qsizetype separator = stored.indexOf(QLatin1Char('$'));
    if (separator <= 0)
        return false;
    const QByteArray expected = stored.mid(separator + 1).toLatin1();
    const QByteArray actual =
        QCryptographicHash::hash((stored.left(separator) + given).toUtf8(), QCryptographicHash::Sha256)
            .toHex();
    return constantTimeEquals(expected, actual);
}

RoomRecord ServiceDatabase::createRoom(const NewRoom& room) {
    if (room.id.isEmpty())
        throw ServiceDatabaseError("database: a room needs an id");
    RoomRecord record;
    record.id = room.id;
    record.name = room.name;
    record.roomKey = randomHex(8);
    record.hasKeyword = !room.keyword.isEmpty();
    record.clearTimeMinutes = std::max(1, room.clearTimeMinutes);
    record.pencilSizeMin = room.pencilSizeMin;
    Statement(_connectionName,
              QStringLiteral("INSERT INTO rooms (id, name, room_key, keyword_digest, kick_password_digest, "
                             "clear_time, pencil_size_min) VALUES (?, ?, ?, ?, ?, ?, ?)"))
        .bind(record.id)
        .bind(record.name)
        .bind(record.roomKey)
        .bind(secretDigest(room.keyword))
        .bind(secretDigest(room.kickPassword))
        .bind(record.clearTimeMinutes)
        .bind(record.pencilSizeMin)
        .run();
    return record;
}

std::optional<RoomRecord> ServiceDatabase::room(const QString& id) const {
    QSqlQuery query =
        Statement(_connectionName, QStringLiteral("SELECT %1 FROM rooms WHERE id = ?").arg(ROOM_COLUMNS))
            .bind(id)
            .run();
    if (!query.next())
        return std::nullopt;
    return roomFrom(query);
}

std::vector<RoomRecord> ServiceDatabase::rooms() const {
    Statement statement(_connectionName,
                        QStringLiteral("SELECT %1 FROM rooms ORDER BY seq").arg(ROOM_COLUMNS));
    QSqlQuery query = statement.run();
    std::vector<RoomRecord> rooms;
    while (query.next())
        rooms.push_back(roomFrom(query));
    return rooms;
}

bool ServiceDatabase::keywordMatches(const QString& roomId, const QString& keyword) const {
    QSqlQuery query =
        Statement(_connectionName, QStringLiteral("SELECT keyword_digest FROM rooms WHERE id = ?"))
            .bind(roomId)
            .run();
    return query.next() && secretMatches(query.value(0).toString(), keyword);
}

bool ServiceDatabase::kickPasswordMatches(const QString& roomId, const QString& password) const {
    QSqlQuery query =
        Statement(_connectionName, QStringLiteral("SELECT kick_password_digest FROM rooms WHERE id = ?"))
            .bind(roomId)
            .run();
    return query.next() && secretMatches(query.value(0).toString(), password);
}

void ServiceDatabase::setRoomThumbnail(const QString& roomId, const QByteArray& png) {
    Statement(_connectionName, QStringLiteral("UPDATE rooms SET thumbnail = ? WHERE id = ?"))
        .bind(png)
        .bind(roomId)
        .run();
}

QByteArray ServiceDatabase::roomThumbnail(const QString& roomId) const {
    QSqlQuery query = Statement(_connectionName, QStringLiteral("SELECT thumbnail FROM rooms WHERE id = ?"))
                          .bind(roomId)
                          .run();
    return query.next() ? query.value(0).toByteArray() : QByteArray();
}

int ServiceDatabase::addLog(const QString& roomId, const QByteArray& km2, int messages) {
    QSqlQuery last =
        Statement(_connectionName, QStringLiteral("SELECT MAX(number) FROM logs WHERE room_id = ?"))
            .bind(roomId)
            .run();
    const int number = (last.next() ? last.value(0).toInt() : 0) + 1;
    Statement(
        _connectionName,
        QStringLiteral("INSERT INTO logs (room_id, number, created, messages, km2) VALUES (?, ?, ?, ?, ?)"))
        .bind(roomId)
        .bind(number)
        .bind(platform::Scheduler::current().localDateTime().toString(Qt::ISODate))
        .bind(messages)
        .bind(km2)
        .run();
    return number;
}

void ServiceDatabase::replaceLogFile(const QString& roomId, int number, const QByteArray& km2, int messages) {
    Statement(_connectionName,
              QStringLiteral("UPDATE logs SET km2 = ?, messages = ? WHERE room_id = ? AND number = ?"))
        .bind(km2)
        .bind(messages)
        .bind(roomId)
        .bind(number)
        .run();
}

void ServiceDatabase::setLogThumbnail(const QString& roomId, int number, const QByteArray& png) {
    Statement(_connectionName,
              QStringLiteral("UPDATE logs SET thumbnail = ? WHERE room_id = ? AND number = ?"))
        .bind(png)
        .bind(roomId)
        .bind(number)
        .run();
}

std::optional<QByteArray> ServiceDatabase::logFile(const QString& roomId, int number) const {
    QSqlQuery query =
        Statement(_connectionName, QStringLiteral("SELECT km2 FROM logs WHERE room_id = ? AND number = ?"))
            .bind(roomId)
            .bind(number)
            .run();
    if (!query.next())
        return std::nullopt;
    return query.value(0).toByteArray();
}

QByteArray ServiceDatabase::logThumbnail(const QString& roomId, int number) const {
    QSqlQuery query = Statement(_connectionName,
                                QStringLiteral("SELECT thumbnail FROM logs WHERE room_id = ? AND number = ?"))
                          .bind(roomId)
                          .bind(number)
                          .run();
    return query.next() ? query.value(0).toByteArray() : QByteArray();
}

std::vector<LogRecord> ServiceDatabase::logs(const QString& roomId) const {
    Statement statement(_connectionName,
                        QStringLiteral("SELECT number, created, messages, thumbnail IS NOT NULL FROM logs "
                                       "WHERE room_id = ? ORDER BY number DESC"));
    QSqlQuery query = statement.bind(roomId).run();
    std::vector<LogRecord> logs;
    while (query.next())
        logs.push_back({roomId, query.value(0).toInt(), query.value(1).toString(), query.value(2).toInt(),
                        query.value(3).toBool()});
    return logs;
}

QString ServiceDatabase::setting(const QString& key, const QString& fallback) const {
    QSqlQuery query = Statement(_connectionName, QStringLiteral("SELECT value FROM settings WHERE key = ?"))
                          .bind(key)
                          .run();
    return query.next() ? query.value(0).toString() : fallback;
}

void ServiceDatabase::setSetting(const QString& key, const QString& value) {
    Statement(_connectionName, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"))
        .bind(key)
        .bind(value)
        .run();
}

} // namespace vorel::service
