// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

struct sqlite3;
struct sqlite3_blob;

namespace vorel::service {

// One stored file (a drawing log, a thumbnail) read piece by piece, so an answer never holds it
// whole. Files are written once, but a change to another column of their row (a log's thumbnail
// arriving) makes SQLite give the handle up; it is then opened again, and the reading goes on as
// long as the file is still there with the size it had. Otherwise reads fail, and the answer ends
// short rather than wrong. A store without such handles hands the file over whole instead.
class BlobReader {
public:
    // Null when the row has no such file.
    static std::unique_ptr<BlobReader> open(sqlite3* database, const char* table, const char* column,
                                            qint64 rowid);
    // Null when the file is empty.
    static std::unique_ptr<BlobReader> holding(QByteArray file);
    ~BlobReader();
    BlobReader(const BlobReader&) = delete;
    BlobReader& operator=(const BlobReader&) = delete;

    qint64 size() const { return _size; }
    // Up to max bytes at offset; the count read, 0 at the end, -1 when the file is gone.
    qint64 read(qint64 offset, char* into, qint64 max);

private:
    BlobReader(sqlite3* database, QByteArray table, QByteArray column, qint64 rowid, sqlite3_blob* blob);
    explicit BlobReader(QByteArray file);
    bool reopen();

    sqlite3* _database;
    QByteArray _table;
    QByteArray _column;
    qint64 _rowid;
    sqlite3_blob* _blob;
    qint64 _size;
    // The file itself where there is no database handle.
    QByteArray _held;
};

} // namespace vorel::service
