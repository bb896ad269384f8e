// SPDX-License-Identifier: MIT
#include "service/BlobReader.h"

#include <sqlite3.h>

#include <algorithm>

namespace vorel::service {

// Serves ranges of a stored file either from an SQLite blob handle kept open between reads or from
// bytes held in memory; a null _database marks the second kind. The factories return null rather
// than a reader without content to read. Each read is clamped to the size taken at the start, so a
// caller advances its offset by the returned count until it gets 0.
std::unique_ptr<BlobReader> BlobReader::open(sqlite3* database, const char* table, const char* column,
                                             qint64 rowid) {
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(database, "main", table, column, rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return nullptr;
    }
    return std::unique_ptr<BlobReader>(new BlobReader(database, table, column, rowid, blob));
}

BlobReader::BlobReader(sqlite3* database, QByteArray table, QByteArray column, qint64 rowid,
                       sqlite3_blob* blob)
    : _database(database), _table(std::move(table)), _column(std::move(column)), _rowid(rowid), _blob(blob),
      _size(sqlite3_blob_bytes(blob)) {}

std::unique_ptr<BlobReader> BlobReader::holding(QByteArray file) {
    if (file.isEmpty())
        return nullptr;
    return std::unique_ptr<BlobReader>(new BlobReader(std::move(file)));
}

BlobReader::BlobReader(QByteArray file)
    : _database(nullptr), _rowid(0), _blob(nullptr), _size(file.size()), _held(std::move(file)) {}

BlobReader::~BlobReader() {
    sqlite3_blob_close(_blob);
}

bool BlobReader::reopen() {
    sqlite3_blob_close(_blob);
    // Cleared so that no later step closes the old handle again.
    _blob = nullptr;
    if (sqlite3_blob_open(_database, "main", _table.constData(), _column.constData(), _rowid, 0, &_blob) !=
        SQLITE_OK)
        return false;
    return sqlite3_blob_bytes(_blob) == _size;
}

qint64 BlobReader::read(qint64 offset, char* into, qint64 max) {
    if (!_database && offset >= 0 && max >= 0 && offset <= _size) {
        const qint64 count = std::min(max, _size - offset);
        std::copy_n(_held.constData() + offset, count, into);
        return count;
    }
    if (!_blob || offset < 0 || max < 0 || offset > _size)
        return -1;
    // Capped at 2^30 so the count fits the int SQLite takes; offset fits too, since _size came
    // from an int.
    const int count = int(std::min({max, _size - offset, qint64(1) << 30}));
    if (count == 0)
        return 0;
    int result = sqlite3_blob_read(_blob, into, count, int(offset));
    // SQLITE_ABORT means the row changed and the handle expired; one reopen and one retry follow.
    if (result == SQLITE_ABORT && reopen())
        result = sqlite3_blob_read(_blob, into, count, int(offset));
    return result == SQLITE_OK ? count : -1;
}

} // namespace vorel::service
