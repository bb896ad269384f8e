// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace vorel::test {

enum class Storage { Sqlite, Postgresql };

std::ostream& operator<<(std::ostream& out, Storage storage);

// A PostgreSQL server of this test process on a free loopback port, its data in a temporary folder;
// started on first use, stopped when the process ends. Root may not run it, so it runs as the user
// the package creates.
class PostgresqlServer {
public:
    // Null when it cannot run here; `whyNot` then says why.
    static PostgresqlServer* shared(QString& whyNot);
    ~PostgresqlServer();
    PostgresqlServer(const PostgresqlServer&) = delete;
    PostgresqlServer& operator=(const PostgresqlServer&) = delete;

    // The address of a new, empty database.
    QString createDatabase();
    // Everything the server has written: its tables and its write-ahead log.
    QByteArray storedBytes() const;

private:
    PostgresqlServer() = default;
    QString start();
    void stop();

    QTemporaryDir _folder;
    QString _data;
    quint16 _port = 0;
    int _databases = 0;
};

// A Redis server of one test on a free loopback port, keeping nothing on disk; stopped when the
// object goes. stop() and start() again on the same port stand for Redis going away and coming
// back (empty, as Redis without persistence comes back).
class RedisServer {
public:
    RedisServer();
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    // Empty when it runs; why not otherwise.
    const QString& failure() const { return _failure; }
    quint16 port() const { return _port; }
    bool start();
    void stop();

private:
    bool startOn(quint16 port);

    QString _failure;
    quint16 _port = 0;
    std::unique_ptr<QProcess> _process;
};

// Runs the fixture's tests once on SQLite and once on PostgreSQL; `location` is a fresh database of
// the test's store. A store that cannot run here skips its tests with the reason.
template <class Fixture> class OnEachStorage : public Fixture, public ::testing::WithParamInterface<Storage> {
protected:
    void SetUp() override {
        Fixture::SetUp();
        if (GetParam() == Storage::Sqlite) {
            location = _folder.filePath(QStringLiteral("service.db"));
            return;
        }
        QString whyNot;
        _postgresql = PostgresqlServer::shared(whyNot);
        if (!_postgresql)
            GTEST_SKIP() << "PostgreSQL cannot run here: " << whyNot.toStdString();
        location = _postgresql->createDatabase();
    }

    // Everything the store has written so far.
    QByteArray storedBytes() const;

    QString location;

private:
    QTemporaryDir _folder;
    PostgresqlServer* _postgresql = nullptr;
};

QByteArray sqliteStoredBytes(const QString& path);

template <class Fixture> QByteArray OnEachStorage<Fixture>::storedBytes() const {
    return _postgresql ? _postgresql->storedBytes() : sqliteStoredBytes(location);
}

#define VOREL_ON_EACH_STORAGE(suite)                                                                         \
    INSTANTIATE_TEST_SUITE_P(, suite, ::testing::Values(Storage::Sqlite, Storage::Postgresql),               \
                             [](const ::testing::TestParamInfo<Storage>& info) {                             \
                                 return info.param == Storage::Sqlite ? "Sqlite" : "Postgresql";             \
                             })

} // namespace vorel::test
