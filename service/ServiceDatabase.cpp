// SPDX-License-Identifier: MIT
#include "service/ServiceDatabase.h"

#include "platform/time/Scheduler.h"
#include "room/Km2File.h"
#include "room/VorelData.h"
#include "service/BlobReader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <QtDebug>

#include <sqlite3.h>

#include <atomic>
#include <map>

namespace vorel::service {

namespace {

// The two stores differ in their column types, in how rows keep their order of insertion (SQLite's
// rowid; a column of that name elsewhere, so every statement reads the same in both) and in how the
// columns of a table are listed; every other statement is the same text in both.
struct Dialect {
    // The words that replace the placeholders of SCHEMA. insertionOrder stands at the end of a
    // column list, so where it adds a column it brings its own leading comma; columnExists takes
    // the table name first, then the column name.
    QLatin1StringView serialKey;
    QLatin1StringView integer;
    QLatin1StringView real;
    QLatin1StringView blob;
    QLatin1StringView insertionOrder;
    QLatin1StringView columnExists;
    // Nodes that start together create the schema one after the other.
    QLatin1StringView schemaLock;
};

constexpr Dialect SQLITE{
    QLatin1StringView("INTEGER PRIMARY KEY AUTOINCREMENT"),
    QLatin1StringView("INTEGER"),
    QLatin1StringView("REAL"),
    QLatin1StringView("BLOB"),
    QLatin1StringView(""),
    QLatin1StringView("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"),
    QLatin1StringView(""),
};

// PostgreSQL has no rowid of its own, so a numbered column takes that name. The column lookup is
// confined to the current schema, so a table of the same name elsewhere does not count. The
// advisory lock is held until the transaction ends, which is why it is taken inside the one that
// creates the tables.
constexpr Dialect POSTGRESQL{
    QLatin1StringView("BIGSERIAL PRIMARY KEY"),
    QLatin1StringView("BIGINT"),
    QLatin1StringView("DOUBLE PRECISION"),
    QLatin1StringView("BYTEA"),
    QLatin1StringView(", rowid BIGSERIAL"),
    QLatin1StringView("SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                      "AND table_name = ? AND column_name = ?"),
    QLatin1StringView("SELECT pg_advisory_xact_lock(1543)"),
};

// Written with the dialect's words in braces: {serial} a key numbered in order of insertion,
// {integer} a whole number, {real} a real number, {blob} bytes, {order} the order of insertion where
// the store does not keep it by itself.
constexpr QLatin1StringView SCHEMA[] = {
    QLatin1StringView("CREATE TABLE IF NOT EXISTS rooms ("
                      " seq {serial},"
                      " id TEXT NOT NULL UNIQUE,"
                      " name TEXT NOT NULL,"
                      " room_key TEXT NOT NULL,"
                      " key_digest TEXT NOT NULL DEFAULT '',"
                      " keyword_digest TEXT NOT NULL DEFAULT '',"
                      " kick_password_digest TEXT NOT NULL DEFAULT '',"
                      " clear_time {integer} NOT NULL,"
                      " pencil_size_min {real} NOT NULL,"
                      " thumbnail {blob})"),
    QLatin1StringView("CREATE TABLE IF NOT EXISTS logs ("
                      " room_id TEXT NOT NULL,"
                      " number {integer} NOT NULL,"
                      " created TEXT NOT NULL,"
                      " messages {integer} NOT NULL,"
                      " km2 {blob} NOT NULL,"
                      " thumbnail {blob},"
                      " PRIMARY KEY (room_id, number){order})"),
    QLatin1StringView("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
    QLatin1StringView("CREATE TABLE IF NOT EXISTS rounds ("
                      " round_id TEXT PRIMARY KEY,"
                      " room_id TEXT NOT NULL,"
                      " started {integer} NOT NULL,"
                      " next_stroke {integer} NOT NULL{order})"),
    QLatin1StringView("CREATE TABLE IF NOT EXISTS round_lines ("
                      " round_id TEXT NOT NULL,"
                      " seq {integer} NOT NULL,"
                      " line {blob} NOT NULL,"
                      " PRIMARY KEY (round_id, seq))"),
};

const QLatin1StringView POSTGRESQL_SCHEME("postgresql");

// The database holds room keys and password digests: nobody but its owner reads it. SQLite gives
// its WAL and shared-memory files the mode of the database file; those left by an earlier run
// are set too.
void restrictToOwner(const QString& path) {
    // The file is created here, with its narrow mode, before SQLite opens it, so it never exists
    // with wider permissions. SQLite takes an empty file as a new database. NewOnly makes the
    // creation fail rather than truncate a file that has appeared since the check.
    QFile file(path);
    if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                     QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw ServiceDatabaseError("database: cannot create " + path.toStdString() + ": " +
                                   file.errorString().toStdString());
    file.close();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        // Side files that do not exist yet are skipped; a file that exists but cannot be
        // restricted stops the start with an error.
        QFile existing(path + suffix);
        if (existing.exists() && !existing.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw ServiceDatabaseError("database: cannot restrict " + existing.fileName().toStdString() +
                                       " to its owner");
    }
}

// The generator fills whole 32-bit words, so bytes must be a multiple of four. Each byte becomes
// two digits: 16 bytes give a key of 32 characters. The system generator is used because the
// result serves as a room key.
QString randomHex(int bytes) {
    QByteArray random(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(random.data()),
                                         reinterpret_cast<quint32*>(random.data() + bytes));
    return QString::fromLatin1(random.toHex());
}

// Reads by position, so the order must match ROOM_COLUMNS. The query must already stand on a row.
// Of the keyword digest only its presence leaves this function, never the digest itself.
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

// Collects the differing bits of all bytes instead of stopping at the first mismatch, so the time
// taken does not tell how much of a guess was right. For example 0x61 against 0x62 leaves 0x03 in
// difference, and no later byte can clear it. Only a difference in length returns early.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// One statement, prepared when it has values to bind (PostgreSQL prepares no schema changes); every
// failure becomes a ServiceDatabaseError naming the statement.
class ServiceDatabase::Statement {
public:
    // Looks the connection up by name; false keeps Qt from opening it as a side effect. The lookup
    // has to happen on the thread that created the connection, as Qt ties a connection to its
    // thread.
    Statement(const QString& connectionName, const QString& sql)
        : _query(QSqlDatabase::database(connectionName, false)), _sql(sql) {}
    // Values fill the question marks in the order of the calls. Returning the statement itself
    // lets calls be chained up to run().
    Statement& bind(const QVariant& value) {
        _values.push_back(value);
        return *this;
    }
    // The statement is spent: the query, with its results, moves to the caller.
    QSqlQuery run() {
        // Without values the text is executed directly, which is the path that the schema
        // statements take.
        if (_values.empty()) {
            if (!_query.exec(_sql))
                fail();
            return std::move(_query);
        }
        if (!_query.prepare(_sql))
            fail();
        for (const QVariant& value : _values)
            _query.addBindValue(value);
        if (!_query.exec())
            fail();
        return std::move(_query);
    }

private:
    // Quotes at most the first 60 characters of the SQL, enough to recognise the statement. The
    // text holds question marks where values were bound.
    [[noreturn]] void fail() const {
        throw ServiceDatabaseError("database: " + _query.lastError().text().toStdString() + " in " +
                                   _sql.left(60).toStdString());
    }
    QSqlQuery _query;
    QString _sql;
    std::vector<QVariant> _values;
};

// Decides by the scheme alone: a location starting with postgresql: is a server, while a plain
// file path has no such scheme and goes to SQLite. Other spellings, such as postgres:, count as a
// file path too.
bool ServiceDatabase::isPostgresqlAddress(const QString& location) {
    return QUrl(location).scheme() == POSTGRESQL_SCHEME;
}

// Opens the connection, sets up the session and then brings the schema up to date, so a
// constructed object is ready for each of its other methods. Any failure on the way is thrown as a
// ServiceDatabaseError.
ServiceDatabase::ServiceDatabase(const QString& location, SecretHashCost cost)
    : _path(location), _postgresql(isPostgresqlAddress(location)), _secrets(cost) {
    // Several services may run in one process (tests), each on its own connection.
    static std::atomic<int> instances{0};
    // Qt keeps connections in a registry shared by the process, where adding a name again replaces
    // the earlier connection. The counter is atomic because a RoundRecorder's thread constructs a
    // database as well.
    _connectionName = QStringLiteral("vorel-service-%1").arg(instances++);
    QSqlDatabase database = _postgresql ? openPostgresql() : openSqlite();
    if (!database.open()) {
        // The reason is copied first, since the next line lets go of the connection that holds it.
        // Qt wants no handle left on a connection when it is removed, hence the empty assignment
        // before removeDatabase.
        const std::string reason = database.lastError().text().toStdString();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(_connectionName);
        throw ServiceDatabaseError("database: cannot open " + _label.toStdString() + ": " + reason);
    }
    if (_postgresql) {
        // The server's notes (a table that already exists) are no news to the operator.
        Statement(_connectionName, QStringLiteral("SET client_min_messages TO WARNING")).run();
    } else {
        // Write-ahead logging lets the hub read while a round is written; every commit is on the
        // disk when it returns, so a stroke that was written survives a crash or a power cut.
        Statement(_connectionName, QStringLiteral("PRAGMA journal_mode=WAL")).run();
        Statement(_connectionName, QStringLiteral("PRAGMA synchronous=FULL")).run();
    }
    // Creating and upgrading the tables is one transaction: a start that fails halfway leaves the
    // earlier schema as it was. It runs at every start, so each step must do no harm when its work
    // is already done.
    inTransaction([this] {
        const Dialect& dialect = _postgresql ? POSTGRESQL : SQLITE;
        if (!dialect.schemaLock.isEmpty())
            Statement(_connectionName, dialect.schemaLock).run();
        // The placeholders are replaced in a copy of the text. The statements have no values to
        // bind, so they are executed without being prepared.
        for (const auto& statement : SCHEMA)
            Statement(_connectionName, QString(statement)
                                           .replace(QLatin1StringView("{serial}"), dialect.serialKey)
                                           .replace(QLatin1StringView("{integer}"), dialect.integer)
                                           .replace(QLatin1StringView("{real}"), dialect.real)
                                           .replace(QLatin1StringView("{blob}"), dialect.blob)
                                           .replace(QLatin1StringView("{order}"), dialect.insertionOrder))
                .run();
        // Databases of earlier versions have logs without the round they were recorded from.
        if (!hasColumn("logs", "round_id"))
            Statement(_connectionName, QStringLiteral("ALTER TABLE logs ADD COLUMN round_id TEXT")).run();
        // Comes last because it reads and updates the rooms table, which the loop above may only
        // just have created.
        upgradeKeys();
    });
}

// Prepares the connection without opening it; the constructor does that for both stores. An
// in-memory database has no file whose permissions could be set.
QSqlDatabase ServiceDatabase::openSqlite() {
    _label = _path;
    if (!inMemory())
        restrictToOwner(_path);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connectionName);
    database.setDatabaseName(_path);
    // The round recorder writes on a connection of its own; a writer waits for the other.
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    return database;
}

// Splits the address into the parts that the driver takes one by one. Nothing is contacted yet;
// the connection is made when the constructor opens it.
QSqlDatabase ServiceDatabase::openPostgresql() {
    const QUrl url(_path);
    // The address may carry a password: messages show it without.
    _label = url.toString(QUrl::RemovePassword);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), _connectionName);
    if (!database.isValid()) {
        // The handle is dropped before the name is removed, as in the constructor. The error is
        // thrown here so that the operator reads of the missing driver instead of a failed
        // connection.
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(_connectionName);
        throw ServiceDatabaseError(
            "database: the PostgreSQL driver of Qt is not installed (libqt6sql6-psql)");
    }
    database.setHostName(url.host());
    database.setPort(url.port(5432));
    database.setUserName(url.userName());
    database.setPassword(url.password());
    // The path of the address starts with a slash that is not part of the name: /rooms gives
    // rooms.
    database.setDatabaseName(url.path().mid(1));
    // Connection parameters of the address (sslmode=require, connect_timeout=5, …) go to the client
    // library as they are.
    QStringList parameters;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        parameters << key + u'=' + value;
    // The driver expects its options separated by semicolons, so two parameters become
    // sslmode=require;connect_timeout=5.
    database.setConnectOptions(parameters.join(u';'));
    return database;
}

// Both dialects' queries return a row only when the column exists, so the presence of a first row
// is the answer. The names are bound in the order table, column.
bool ServiceDatabase::hasColumn(const char* table, const char* column) const {
    return Statement(_connectionName, (_postgresql ? POSTGRESQL : SQLITE).columnExists)
        .bind(QString::fromLatin1(table))
        .bind(QString::fromLatin1(column))
        .run()
        .next();
}

// Runs work between begin and commit on this object's connection, which the statements inside find
// by the same name. Work gives up the transaction by throwing a ServiceDatabaseError; the changes
// are rolled back and the error goes on to the caller. Calls must not be nested, since a second
// begin on the same connection fails.
void ServiceDatabase::inTransaction(const std::function<void()>& work) {
    QSqlDatabase database = QSqlDatabase::database(_connectionName, false);
    if (!database.transaction())
        throw ServiceDatabaseError("database: cannot begin: " + database.lastError().text().toStdString());
    try {
        work();
    } catch (const ServiceDatabaseError&) {
        database.rollback();
        throw;
    }
    if (!database.commit()) {
        // Read before the rollback, which may replace the connection's last error with its own.
        const std::string reason = database.lastError().text().toStdString();
        database.rollback();
        throw ServiceDatabaseError("database: cannot commit: " + reason);
    }
}

// Brings older rows to the present form: each room has a digest of its key, and a room with a
// keyword no longer has the key itself. Rows already in that form are not selected, so later
// starts leave them alone.
void ServiceDatabase::upgradeKeys() {
    if (!hasColumn("rooms", "key_digest"))
        Statement(_connectionName,
                  QStringLiteral("ALTER TABLE rooms ADD COLUMN key_digest TEXT NOT NULL DEFAULT ''"))
            .run();
    // A key in the clear admits to its keyword room: only its digest stays. It goes on admitting
    // those who hold it until the keyword is next given, which seals a new key under it.
    QSqlQuery clear =
        Statement(_connectionName,
                  QStringLiteral("SELECT id, room_key, keyword_digest FROM rooms WHERE "
                                 "key_digest = '' OR (keyword_digest <> '' AND room_key <> '')"))
            .run();
    // The rows are collected before the first update, so the table is not changed while the query
    // is still walking through it.
    std::vector<std::pair<QString, QString>> keys;
    while (clear.next())
        keys.emplace_back(clear.value(0).toString(), clear.value(1).toString());
    // Each selected room gets the digest of the key it has now. The CASE spares rooms without a
    // keyword, because roomKeyFor hands out their stored key as it is.
    for (const auto& [id, key] : keys)
        Statement(_connectionName,
                  QStringLiteral("UPDATE rooms SET key_digest = ?, room_key = CASE WHEN keyword_digest = '' "
                                 "THEN room_key ELSE '' END WHERE id = ?"))
            .bind(RoomSecrets::keyDigest(key))
            .bind(id)
            .run();
}

// The inner block ends the life of the local handle before removeDatabase, which expects none in
// use. Destruction belongs on the thread that opened the connection, which RoundRecorder::Writer
// ensures by keeping its database local to run().
ServiceDatabase::~ServiceDatabase() {
    {
        QSqlDatabase database = QSqlDatabase::database(_connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(_connectionName);
}

// Makes a room with a fresh random key and returns the record with that key in the clear, also
// when the room has a keyword. An id that is already taken breaks the UNIQUE constraint and
// surfaces as a ServiceDatabaseError.
RoomRecord ServiceDatabase::createRoom(const NewRoom& room) {
    if (room.id.isEmpty())
        throw ServiceDatabaseError("database: a room needs an id");
    RoomRecord record;
    record.id = room.id;
    record.name = room.name;
    record.roomKey = randomHex(16);
    record.hasKeyword = !room.keyword.isEmpty();
    // At least one minute: 0 and -5 both become 1, while 30 stays 30.
    record.clearTimeMinutes = std::max(1, room.clearTimeMinutes);
    record.pencilSizeMin = room.pencilSizeMin;
    // The plain key is bound only for a room without a keyword; with one, the key is stored sealed
    // under the keyword. The digest is stored in both cases, so roomKeyMatches works alike for
    // both.
    Statement(
        _connectionName,
        QStringLiteral("INSERT INTO rooms (id, name, room_key, key_digest, keyword_digest, "
                       "kick_password_digest, clear_time, pencil_size_min) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"))
        .bind(record.id)
        .bind(record.name)
        .bind(record.hasKeyword ? QStringLiteral("") : record.roomKey)
        .bind(RoomSecrets::keyDigest(record.roomKey))
        .bind(record.hasKeyword ? _secrets.sealKey(record.roomKey, room.keyword) : QStringLiteral(""))
        .bind(_secrets.hashPassword(room.kickPassword))
        .bind(record.clearTimeMinutes)
        .bind(record.pencilSizeMin)
        .run();
    return record;
}

// Gives nullopt for an unknown id. The key in the record is what the row holds in the clear, so
// for a room with a keyword it does not replace a call to roomKeyFor.
std::optional<RoomRecord> ServiceDatabase::room(const QString& id) const {
    QSqlQuery query =
        Statement(_connectionName, QStringLiteral("SELECT %1 FROM rooms WHERE id = ?").arg(ROOM_COLUMNS))
            .bind(id)
            .run();
    if (!query.next())
        return std::nullopt;
    return roomFrom(query);
}

// The serial seq gives the order in which the rooms were created.
std::vector<RoomRecord> ServiceDatabase::rooms() const {
    Statement statement(_connectionName,
                        QStringLiteral("SELECT %1 FROM rooms ORDER BY seq").arg(ROOM_COLUMNS));
    QSqlQuery query = statement.run();
    std::vector<RoomRecord> rooms;
    while (query.next())
        rooms.push_back(roomFrom(query));
    return rooms;
}

// Compares digests, so it needs neither the keyword nor the key in the clear. An unknown room and
// an empty key both give false. The row must be fetched first, as value() is valid only once
// next() has succeeded.
bool ServiceDatabase::roomKeyMatches(const QString& roomId, const QString& key) const {
    QSqlQuery query = Statement(_connectionName, QStringLiteral("SELECT key_digest FROM rooms WHERE id = ?"))
                          .bind(roomId)
                          .run();
    return query.next() && !key.isEmpty() &&
           constantTimeEquals(query.value(0).toString().toLatin1(), RoomSecrets::keyDigest(key).toLatin1());
}

// Trades a keyword for the room's key. An unknown room and a wrong keyword both give nullopt, so
// the caller cannot tell them apart. A correct keyword may also rewrite the row, which is why the
// method is not const.
std::optional<QString> ServiceDatabase::roomKeyFor(const QString& roomId, const QString& keyword) {
    QSqlQuery query =
        Statement(_connectionName, QStringLiteral("SELECT room_key, keyword_digest FROM rooms WHERE id = ?"))
            .bind(roomId)
            .run();
    if (!query.next())
        return std::nullopt;
    const QString stored = query.value(1).toString();
    // A room without a keyword gives its key to whoever asks; the keyword passed in is ignored.
    if (stored.isEmpty())
        return query.value(0).toString();
    std::optional<QString> key;
    // A legacy digest can only confirm the keyword and contains no key. The key therefore stays
    // unset on this branch, which leads to a new one further down.
    if (RoomSecrets::isLegacy(stored)) {
        if (!RoomSecrets::legacyDigestMatches(stored, keyword))
            return std::nullopt;
    } else {
        key = _secrets.unsealKey(stored, keyword);
        if (!key)
            return std::nullopt;
    }
    // A sealed key whose cost is current needs no writing, so the usual call ends here after one
    // read.
    if (key && !_secrets.needsRehash(stored))
        return key;
    // A digest of an earlier database, or one of a lower cost: the keyword is known right now, so a
    // key is sealed under it the current way (a new one where the old was never kept sealed).
    if (!key)
        key = randomHex(16);
    // One statement changes the digest and the sealed key together, so roomKeyFor and
    // roomKeyMatches agree on the same key. After a mere change of cost the key is the old one and
    // its holders stay admitted; after a legacy digest it is new, and the earlier key stops
    // matching.
    Statement(
        _connectionName,
        QStringLiteral("UPDATE rooms SET room_key = '', key_digest = ?, keyword_digest = ? WHERE id = ?"))
        .bind(RoomSecrets::keyDigest(*key))
        .bind(_secrets.sealKey(*key, keyword))
        .bind(roomId)
        .run();
    return key;
}

// An unknown room gives false, just like a wrong password.
bool ServiceDatabase::kickPasswordMatches(const QString& roomId, const QString& password) {
    QSqlQuery query =
        Statement(_connectionName, QStringLiteral("SELECT kick_password_digest FROM rooms WHERE id = ?"))
            .bind(roomId)
            .run();
    if (!query.next())
        return false;
    const QString stored = query.value(0).toString();
    if (!_secrets.passwordMatches(stored, password))
        return false;
    // Rehashing needs the password itself, which is known only now that it has been given and
    // found right. So old digests move to the current cost one by one, as their passwords are
    // used.
    if (_secrets.needsRehash(stored))
        Statement(_connectionName, QStringLiteral("UPDATE rooms SET kick_password_digest = ? WHERE id = ?"))
            .bind(_secrets.hashPassword(password))
            .bind(roomId)
            .run();
    return true;
}

// An unknown room is no error: the update then touches no row.
void ServiceDatabase::setRoomThumbnail(const QString& roomId, const QByteArray& png) {
    Statement(_connectionName, QStringLiteral("UPDATE rooms SET thumbnail = ? WHERE id = ?"))
        .bind(png)
        .bind(roomId)
        .run();
}

// A missing room and a room without a thumbnail both give an empty array.
QByteArray ServiceDatabase::roomThumbnail(const QString& roomId) const {
    QSqlQuery query = Statement(_connectionName, QStringLiteral("SELECT thumbnail FROM rooms WHERE id = ?"))
                          .bind(roomId)
                          .run();
    return query.next() ? query.value(0).toByteArray() : QByteArray();
}

// Stores a finished log and returns the number it was given. Two writers that pick the same number
// collide on the primary key, so the later insert throws instead of replacing a log.
int ServiceDatabase::addLog(const QString& roomId, const QByteArray& km2, int messages,
                            const QString& roundId, const QDateTime& created) {
    QSqlQuery last =
        Statement(_connectionName, QStringLiteral("SELECT MAX(number) FROM logs WHERE room_id = ?"))
            .bind(roomId)
            .run();
    // MAX over no rows is still one row, holding NULL, which reads as 0: the first log of a room
    // is number 1. With logs 3, 4 and 5 present the next is 6, so gaps left by retention are not
    // filled.
    const int number = (last.next() ? last.value(0).toInt() : 0) + 1;
    // An invalid creation time is replaced by the present one. A log without a round gets NULL as
    // its round id, so a thumbnail addressed by round never lands on it.
    Statement(
        _connectionName,
        QStringLiteral(
            "INSERT INTO logs (room_id, number, created, messages, km2, round_id) VALUES (?, ?, ?, ?, ?, ?)"))
        .bind(roomId)
        .bind(number)
        .bind((created.isValid() ? created : platform::Scheduler::current().localDateTime())
                  .toString(Qt::ISODate))
        .bind(messages)
        .bind(km2)
        .bind(roundId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(roundId))
        .run();
    return number;
}

// Addresses the log by its number, whereas a LogThumbnail change finds it by the round it came
// from. A number that does not exist changes nothing.
void ServiceDatabase::setLogThumbnail(const QString& roomId, int number, const QByteArray& png) {
    Statement(_connectionName,
              QStringLiteral("UPDATE logs SET thumbnail = ? WHERE room_id = ? AND number = ?"))
        .bind(png)
        .bind(roomId)
        .bind(number)
        .run();
}

// Loads the whole file into memory; openLogFile gives a reader instead. Nullopt means that there
// is no such log.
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

// Empty both when the log does not exist and when it has no thumbnail.
QByteArray ServiceDatabase::logThumbnail(const QString& roomId, int number) const {
    QSqlQuery query = Statement(_connectionName,
                                QStringLiteral("SELECT thumbnail FROM logs WHERE room_id = ? AND number = ?"))
                          .bind(roomId)
                          .bind(number)
                          .run();
    return query.next() ? query.value(0).toByteArray() : QByteArray();
}

// Newest first. The query asks only whether a thumbnail exists, so listing a room loads neither
// images nor files.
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

// Applies a batch in its given order and as a whole: either each change is committed or none is.
// The order matters, since an Append updates the row its Begin inserted and an End deletes both
// the row and its lines. The recorder relies on the all-or-nothing result when it queues a failed
// batch again.
void ServiceDatabase::applyRoundChanges(const std::vector<RoundChange>& changes,
                                        const RetentionLimits& retention) {
    // The logs are built and encoded before the write begins, so that nobody waits for the write
    // lock while a long round is encoded; only this connection writes rounds, so their lines stay
    // as read.
    struct Recorded {
        QByteArray km2;
        int messages = 0;
    };
    std::map<QString, Recorded> logs;
    for (const RoundChange& change : changes) {
        if (change.kind != RoundChange::Kind::End)
            continue;
        // The batch is passed along because its lines are not in the table yet at this point.
        const Km2Log log = roundLog(change.roundId, changes);
        // A round without lines is not encoded. Its count of 0 tells recordRound to store no log.
        logs[change.roundId] = {log.drawLog.empty() ? QByteArray() : encodeKm2(log), int(log.drawLog.size())};
    }
    inTransaction([&] {
        for (const RoundChange& change : changes) {
            switch (change.kind) {
            case RoundChange::Kind::Begin:
                // The upsert lets a repeated Begin overwrite the row of the same round instead of
                // failing on its key.
                Statement(_connectionName,
                          QStringLiteral("INSERT INTO rounds (round_id, room_id, started, next_stroke) "
                                         "VALUES (?, ?, ?, ?) ON CONFLICT (round_id) DO UPDATE SET "
                                         "room_id = excluded.room_id, started = excluded.started, "
                                         "next_stroke = excluded.next_stroke"))
                    .bind(change.roundId)
                    .bind(change.roomId)
                    .bind(change.time.toMSecsSinceEpoch())
                    .bind(change.nextStrokeIndex)
                    .run();
                break;
            case RoundChange::Kind::Append:
                // A batch that failed is written again whole, so a line may come twice.
                Statement(_connectionName,
                          QStringLiteral("INSERT INTO round_lines (round_id, seq, line) VALUES (?, ?, ?) "
                                         "ON CONFLICT (round_id, seq) DO UPDATE SET line = excluded.line"))
                    .bind(change.roundId)
                    .bind(change.seq)
                    .bind(change.bytes)
                    .run();
                // Kept up to date with each line, so a round read back by storedRounds carries the
                // index at which the room continues.
                Statement(_connectionName,
                          QStringLiteral("UPDATE rounds SET next_stroke = ? WHERE round_id = ?"))
                    .bind(change.nextStrokeIndex)
                    .bind(change.roundId)
                    .run();
                break;
            case RoundChange::Kind::End:
                // The loop before the transaction made an entry for each End in the batch, so
                // these lookups find a prepared result.
                recordRound(change, logs[change.roundId].km2, logs[change.roundId].messages, retention);
                break;
            case RoundChange::Kind::LogThumbnail:
                // The log is found by its round, as the change carries no log number. If retention
                // has already deleted that log, no row matches and the thumbnail is dropped.
                Statement(_connectionName,
                          QStringLiteral("UPDATE logs SET thumbnail = ? WHERE room_id = ? AND round_id = ?"))
                    .bind(change.bytes)
                    .bind(change.roomId)
                    .bind(change.roundId)
                    .run();
                break;
            }
        }
    });
}

Km2Log ServiceDatabase::roundLog(const QString& roundId, const std::vector<RoundChange>& batch) const {
    std::map<qint64, QByteArray> lines;
    QSqlQuery stored =
        Statement(_connectionName, QStringLiteral("SELECT seq, line FROM round_lines WHERE round_id = ?"))
            .bind(roundId)
            .run();
    while (stored.next())
        lines[stored.value(0).toLongLong()] = stored.value(1).toByteArray();
    for (const RoundChange& change : batch)
        if (change.kind == RoundChange::Kind::Append && change.roundId == roundId)
            lines[change.seq] = change.bytes;
    Km2Log log;
    log.drawLog.reserve(lines.size());
    // The last two bytes of a stored line are not part of the JSON text and are cut off before
    // parsing. A line must therefore be at least two bytes long, which chopped() requires.
    for (const auto& [seq, line] : lines)
        log.drawLog.push_back(VorelData::fromJsonText(QByteArrayView(line).chopped(2)));
    return log;
}

// Turns a round that has ended into a log and removes its working rows. It runs inside the
// transaction of applyRoundChanges, so the log appears at the same moment as the round disappears.
// With no messages only the removal happens.
void ServiceDatabase::recordRound(const RoundChange& end, const QByteArray& km2, int messages,
                                  const RetentionLimits& retention) {
    const QString& roomId = end.roomId;
    const QString& roundId = end.roundId;
    if (messages > 0) {
        const int number = addLog(roomId, km2, messages, roundId, end.time);
        qInfo("room %s: round recorded as log %d", qUtf8Printable(roomId), number);
        applyRetention(roomId, retention);
    }
    // A table name cannot be bound as a value, so it is put into the text; both names are
    // constants from this loop.
    for (const QLatin1StringView table : {QLatin1StringView("round_lines"), QLatin1StringView("rounds")})
        Statement(_connectionName, QStringLiteral("DELETE FROM %1 WHERE round_id = ?").arg(table))
            .bind(roundId)
            .run();
}

// First bounds the room's number of logs, then the bytes of all logs together, so recording in one
// room can delete old logs of another. The second statement sums sizes from the newest backwards:
// with 40, 50 and 30 bytes from oldest to newest and a bound of 100, the sums are 30, 80 and 120,
// and only the oldest goes.
void ServiceDatabase::applyRetention(const QString& roomId, const RetentionLimits& retention) {
    // Keeps the highest numbers: with a limit of 3, logs 1 to 5 lose 1 and 2. A limit of 0 or less
    // counts as 1, so the log just added survives.
    Statement(_connectionName,
              QStringLiteral("DELETE FROM logs WHERE room_id = ? AND number NOT IN "
                             "(SELECT number FROM logs WHERE room_id = ? ORDER BY number DESC LIMIT ?)"))
        .bind(roomId)
        .bind(roomId)
        .bind(std::max(1, retention.maxLogsPerRoom))
        .run();
    // Oldest first, across all rooms; the newest log stays even when it alone is over the bound.
    Statement(
        _connectionName,
        QStringLiteral("DELETE FROM logs WHERE rowid IN (SELECT rowid FROM (SELECT rowid, SUM(length(km2) + "
                       "COALESCE(length(thumbnail), 0)) OVER (ORDER BY rowid DESC) AS kept FROM logs) "
                       "AS totals WHERE kept > ? AND rowid < (SELECT MAX(rowid) FROM logs))"))
        .bind(retention.maxTotalLogBytes)
        .run();
}

// An empty roomId asks for the rounds of all rooms. Rounds that started in the same millisecond
// keep their order of insertion through rowid.
std::vector<StoredRound> ServiceDatabase::storedRounds(const QString& roomId) const {
    Statement statement(_connectionName,
                        QStringLiteral("SELECT round_id, room_id, started, next_stroke FROM rounds %1 "
                                       "ORDER BY started, rowid")
                            .arg(roomId.isEmpty() ? QString() : QStringLiteral("WHERE room_id = ?")));
    // The value is bound only when the WHERE clause is there, because the number of values must
    // match the question marks.
    if (!roomId.isEmpty())
        statement.bind(roomId);
    QSqlQuery query = statement.run();
    std::vector<StoredRound> rounds;
    while (query.next())
        rounds.push_back({query.value(1).toString(),
                          query.value(0).toString(),
                          query.value(2).toLongLong(),
                          query.value(3).toLongLong(),
                          {}});
    // The lines are fetched in a query per round once the list is complete. They are returned as
    // stored, including the two final bytes that roundLog cuts off.
    for (StoredRound& round : rounds) {
        QSqlQuery lines =
            Statement(_connectionName,
                      QStringLiteral("SELECT line FROM round_lines WHERE round_id = ? ORDER BY seq"))
                .bind(round.roundId)
                .run();
        while (lines.next())
            round.lines.push_back(lines.value(0).toByteArray());
    }
    return rounds;
}

// Finds one value and returns a reader on it, or null when no row matches. Table, column and
// condition become part of the SQL text, so they must come from the code itself; whatever a caller
// supplies belongs in values, in the order of the question marks.
std::unique_ptr<BlobReader> ServiceDatabase::openBlob(const char* table, const char* column,
                                                      const QString& condition,
                                                      const std::vector<QVariant>& values) const {
    // PostgreSQL has no handle on a value to read it piece by piece: the file is read whole (logs
    // and thumbnails are bounded by the room's limits) and handed out from memory.
    Statement statement(_connectionName, QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                             .arg(QLatin1StringView(_postgresql ? column : "rowid"),
                                                  QLatin1StringView(table), condition));
    for (const QVariant& value : values)
        statement.bind(value);
    QSqlQuery rows = statement.run();
    if (!rows.next())
        return nullptr;
    // On PostgreSQL the query selected the column itself, on SQLite only the rowid, so there the
    // value has not been loaded at this point.
    if (_postgresql)
        return BlobReader::holding(rows.value(0).toByteArray());
    const QVariant handle = QSqlDatabase::database(_connectionName, false).driver()->handle();
    // The handle is a QVariant holding a pointer, and the cast below is valid only for exactly
    // this type. The name is therefore checked first, and any other driver ends in an error.
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw ServiceDatabaseError("database: the driver gives no SQLite handle");
    return BlobReader::open(*static_cast<sqlite3* const*>(handle.data()), table, column,
                            rows.value(0).toLongLong());
}

// Has no condition on the length, unlike the thumbnail readers, because the km2 column is never
// NULL.
std::unique_ptr<BlobReader> ServiceDatabase::openLogFile(const QString& roomId, int number) const {
    return openBlob("logs", "km2", QStringLiteral("room_id = ? AND number = ?"), {roomId, number});
}

// The length of NULL is NULL, which is not greater than 0, so a log without a thumbnail gives null
// just like an empty thumbnail or an unknown log.
std::unique_ptr<BlobReader> ServiceDatabase::openLogThumbnail(const QString& roomId, int number) const {
    return openBlob("logs", "thumbnail",
                    QStringLiteral("room_id = ? AND number = ? AND length(thumbnail) > 0"), {roomId, number});
}

// Works by rowid although rooms declares its own seq: in SQLite an INTEGER PRIMARY KEY is the
// rowid under another name.
std::unique_ptr<BlobReader> ServiceDatabase::openRoomThumbnail(const QString& roomId) const {
    return openBlob("rooms", "thumbnail", QStringLiteral("id = ? AND length(thumbnail) > 0"), {roomId});
}

// The fallback stands in only for a missing row; a value stored as empty text is returned as it
// is.
QString ServiceDatabase::setting(const QString& key, const QString& fallback) const {
    QSqlQuery query = Statement(_connectionName, QStringLiteral("SELECT value FROM settings WHERE key = ?"))
                          .bind(key)
                          .run();
    return query.next() ? query.value(0).toString() : fallback;
}

// Inserts or replaces in one statement, so there is no gap between a check and a write in which
// another connection could add the same key.
void ServiceDatabase::setSetting(const QString& key, const QString& value) {
    Statement(_connectionName, QStringLiteral("INSERT INTO settings (key, value) VALUES (?, ?) "
                                              "ON CONFLICT (key) DO UPDATE SET value = excluded.value"))
        .bind(key)
        .bind(value)
        .run();
}

} // namespace vorel::service
