// SPDX-License-Identifier: MIT
#include "tests/service/StorageBackends.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <memory>

namespace vorel::test {

namespace {

// Runs real PostgreSQL and Redis servers as child processes for the tests, and reads back the raw
// bytes a store has left on disk. One PostgreSQL server is shared by the whole process and hands
// out numbered databases, while each Redis object owns its own server. Reasons for failure travel
// as strings, where empty means success, so a test can report why a store is not available. Both
// classes stop their server in the destructor.
const QString POSTGRESQL_USER = QStringLiteral("postgres");

// Goes through the version folders backwards by name, so 16 is tried before 15, and passes over a
// folder without pg_ctl. Empty when none has it.
QString postgresqlBinaries() {
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto version = versions.crbegin(); version != versions.crend(); ++version) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*version);
        if (QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

// As the package's user when this process is root (the server refuses root), as ourselves otherwise.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (geteuid() == 0)
        process.start(QStringLiteral("runuser"),
                      QStringList{"-u", POSTGRESQL_USER, "--", program} + arguments);
    else
        process.start(program, arguments);
    // Longer than the 30 seconds pg_ctl is given below, so pg_ctl reports its own timeout before
    // this one cuts it off.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return program + QStringLiteral(" did not finish");
    }
    // A crashed program may leave no meaningful exit code, so the exit status is checked as well.
    // The merged channels put error output into the returned text.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()).trimmed();
    return {};
}

} // namespace

std::ostream& operator<<(std::ostream& out, Storage storage) {
    return out << (storage == Storage::Sqlite ? "SQLite" : "PostgreSQL");
}

QByteArray sqliteStoredBytes(const QString& path) {
    QByteArray bytes;
    // In write-ahead mode, fresh commits can sit in the -wal file until a checkpoint, so the main
    // file alone could miss them. A file that cannot be opened adds nothing.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile file(path + suffix);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

PostgresqlServer* PostgresqlServer::shared(QString& whyNot) {
    static std::unique_ptr<PostgresqlServer> server;
    static QString failure;
    // Tries once per process: a failure is kept, so later callers get the same reason at once
    // instead of waiting through another start.
    if (!server && failure.isEmpty()) {
        // Held locally until start() succeeds; after a failure its destructor stops whatever did
        // start and the folder goes with it.
        std::unique_ptr<PostgresqlServer> started(new PostgresqlServer);
        failure = started->start();
        if (failure.isEmpty())
            server = std::move(started);
    }
    whyNot = failure;
    return server.get();
}

QString PostgresqlServer::start() {
    const QString bin = postgresqlBinaries();
    if (bin.isEmpty())
        return QStringLiteral("no server under /usr/lib/postgresql (scripts/bootstrap installs it)");
    if (QSqlDatabase::drivers().indexOf(QStringLiteral("QPSQL")) < 0)
        return QStringLiteral("Qt has no PostgreSQL driver (scripts/bootstrap installs libqt6sql6-psql)");
    if (!_folder.isValid())
        return QStringLiteral("no temporary folder");
    _data = _folder.path();
    // initdb and the server run as that user when we are root, and must own the data folder.
    if (geteuid() == 0 && QProcess::execute(QStringLiteral("chown"), {POSTGRESQL_USER, _data}) != 0)
        return QStringLiteral("cannot hand the data folder to the user ") + POSTGRESQL_USER;
    // The superuser made here is the one createDatabase() logs in as; "trust" is why no password
    // is set there.
    if (const QString error = run(bin + QStringLiteral("/initdb"),
                                  {"-D", _data, "-A", "trust", "-U", "vorel", "--no-sync", "-E", "UTF8"});
        !error.isEmpty())
        return error;
    // A port found free may be taken by another test before the server binds it: a few tries.
    QString error;
    for (int attempt = 0; attempt < 5; ++attempt) {
        _port = freeLoopbackPort();
        // With -w, pg_ctl returns only once the server is ready, so an empty error means it can
        // take connections. The -k option keeps the Unix socket in the data folder rather than a
        // system directory. Any failure leads to another try, and the last error is the one
        // returned.
        error = run(
            bin + QStringLiteral("/pg_ctl"),
            {"-D", _data, "-w", "-t", "30", "-l", _data + QStringLiteral("/server.log"), "-o",
             QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(_port).arg(_data),
             "start"});
        if (error.isEmpty())
            return {};
    }
    return error;
}

PostgresqlServer::~PostgresqlServer() {
    stop();
}

void PostgresqlServer::stop() {
    // Immediate shutdown: the data is thrown away with the folder.
    QFile pidFile(_data + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    // The first line of postmaster.pid holds the server's process id.
    const pid_t pid = pid_t(pidFile.readLine().trimmed().toLongLong());
    pidFile.close();
    // Zero or a negative number would make kill() signal a whole group of processes.
    if (pid <= 0 || ::kill(pid, SIGQUIT) != 0)
        return;
    // Signal 0 only asks whether the process still exists. Waits up to 300 times 20 ms, about 6
    // seconds, because the temporary folder is removed right after the destructor body.
    for (int waited = 0; waited < 300 && ::kill(pid, 0) == 0; ++waited)
        QThread::msleep(20);
}

// The result is not returned from here; callers look at failure().
RedisServer::RedisServer() {
    start();
}

RedisServer::~RedisServer() {
    stop();
}

bool RedisServer::start() {
    if (QStandardPaths::findExecutable(QStringLiteral("redis-server")).isEmpty()) {
        _failure = QStringLiteral("no redis-server (scripts/bootstrap installs it)");
        return false;
    }
    // Back where it was; or, the first time, on a port found free, which another test may take
    // before the server binds it: a few tries.
    if (_port)
        return startOn(_port);
    for (int attempt = 0; attempt < 5; ++attempt)
        if (startOn(freeLoopbackPort()))
            return true;
    return false;
}

// Stores the process and port only on success, so a failed try leaves _port as it was and start()
// can still tell a first start from a restart.
bool RedisServer::startOn(quint16 port) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QStringLiteral("redis-server"),
                   {"--port", QString::number(port), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                    "no", "--loglevel", "warning"});
    if (!process->waitForStarted(5000)) {
        _failure = QStringLiteral("redis-server does not start");
        return false;
    }
    // Also ends when the process has exited, to save waiting the full 5 seconds; that is why the
    // state is checked again below.
    const bool up = waitUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(100) || process->state() == QProcess::NotRunning;
        },
        5000);
    if (!up || process->state() == QProcess::NotRunning) {
        _failure = QStringLiteral("redis-server did not listen on port %1: %2")
                       .arg(port)
                       .arg(QString::fromLocal8Bit(process->readAll()).trimmed());
        process->kill();
        process->waitForFinished();
        return false;
    }
    _process = std::move(process);
    _port = port;
    _failure.clear();
    return true;
}

// Leaves _port set, so that the next start() returns to the same port.
void RedisServer::stop() {
    if (!_process)
        return;
    _process->kill();
    _process->waitForFinished();
    _process.reset();
}

QString PostgresqlServer::createDatabase() {
    const QString name = QStringLiteral("vorel_%1").arg(++_databases);
    {
        // The block destroys the query and the connection before removeDatabase(), which needs
        // them out of use. Connects to the "postgres" database because CREATE DATABASE has to be
        // sent from an existing one.
        QSqlDatabase admin =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("postgresql-admin"));
        admin.setHostName(QStringLiteral("127.0.0.1"));
        admin.setPort(_port);
        admin.setUserName(QStringLiteral("vorel"));
        admin.setDatabaseName(QStringLiteral("postgres"));
        EXPECT_TRUE(admin.open()) << admin.lastError().text().toStdString();
        QSqlQuery create(admin);
        // The name is ours, never outside input; CREATE DATABASE takes no bound parameters.
        EXPECT_TRUE(create.exec(QStringLiteral("CREATE DATABASE %1").arg(name)))
            << create.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("postgresql-admin"));
    return QStringLiteral("postgresql://vorel@127.0.0.1:%1/%2").arg(_port).arg(name);
}

// Covers the whole data folder, so bytes from databases of earlier tests in this process are
// included, as is the server log.
QByteArray PostgresqlServer::storedBytes() const {
    QByteArray bytes;
    QDirIterator files(_data, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

} // namespace vorel::test
