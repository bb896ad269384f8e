// SPDX-License-Identifier: MIT
#pragma once

#include "platform/store/StoreRecord.h"
#include "platform/time/Scheduler.h"

#include <QString>

#include <functional>
#include <memory>

namespace vorel::platform {

// A named persistent key-value store, one per (name, scope) in the process. Its content is a tree
// of records and plain values (numbers, texts, booleans, byte arrays, lists, null) reached through
// root(); flush() writes it to the store folder. A change is written by itself a second later
// (changes within that second go into the same write), so a process that is killed loses at most
// the last second; flushAll() at the end writes what is still pending.
//
// On disk a store is one file: the four bytes "VST1" and then the root record as one AMF3 object,
// which keeps integers, doubles and byte arrays apart. Files are replaced atomically and durably
// (the new file and then the folder are synced to the disk), so a crash, a power cut or a full
// disk leaves either the previous content or the new one. A file that cannot be read is renamed with a
// ".corrupt" suffix and the store starts empty; the unreadable file is never overwritten.
class Store : public std::enable_shared_from_this<Store> {
public:
    // The folder for every store, set once at start before any store is opened; the default is
    // the application data folder's "stores". Setting it forgets the stores opened so far (their
    // unflushed changes included), which tests use to re-open from disk.
    static void setStoreDirectory(const QString& path);
    static QString storeDirectory();

    // The store of this name and scope, read from its file on first use, empty when there is none.
    static std::shared_ptr<Store> open(const QString& name, const QString& scope = QStringLiteral("/"));
    // Flushes every open store; true when all were written.
    static bool flushAll();
    // How long after a change the store writes itself.
    static constexpr double WRITE_DELAY_MS = 1000;

    // Name and scope come from code, but only a sanitised form of the name reaches the file name,
    // plus a digest of both, so distinct stores never share a file and no name leaves the folder.
    static QString fileNameFor(const QString& name, const QString& scope);

    const QString& name() const { return _name; }
    const QString& scope() const { return _scope; }
    QString filePath() const;
    StoreRecord root() const { return _root; }

    // Writes the content; on failure (a value the format cannot hold, an unwritable folder, or a
    // corrupt file that could not be put aside) returns false, calls onFlushFailed when set, and
    // leaves the file as it was.
    bool flush();
    std::function<void()> onFlushFailed;

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

private:
    Store(QString name, QString scope);
    void load();
    bool keepCorruptFileAside();
    void scheduleWrite();

    QString _name;
    QString _scope;
    StoreChangeHook _onChange;
    StoreRecord _root;
    bool _writePending = false;
    bool _fileBlocked = false; // an unreadable file is still in the way
};

} // namespace vorel::platform
