// SPDX-License-Identifier: MIT
#include "platform/store/Store.h"

#include "platform/codec/Amf3Decoder.h"
#include "platform/codec/Amf3Encoder.h"
#include "platform/codec/Md5.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace vorel::platform {

namespace {

// Keeps one Store per name and scope in a process-wide registry and moves its record tree between
// memory and its file. open() installs the change hook and only then loads, because the nodes
// built from the file have to carry that hook. A later change runs the hook, which schedules one
// delayed flush(), and flush() encodes the tree behind the magic and replaces the file. A file
// that fails to load is renamed away; if that fails too, _fileBlocked keeps flush() from writing
// over it.
const QByteArray MAGIC("VST1");
// Preferences are small; a larger file is not one of ours.
constexpr qint64 MAX_FILE_SIZE = 64 * 1024 * 1024;
constexpr int MAX_READABLE_NAME = 40;

struct Registry {
    QString directory;
    QHash<QString, std::shared_ptr<Store>> stores;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

bool syncFolder(const QString& path) {
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool synced = ::fsync(folder) == 0;
    ::close(folder);
    return synced;
}

// The length keeps pairs apart that would join to the same text: name "a" with scope "b/" gives
// "1:ab/", name "ab" with scope "/" gives "2:ab/".
QString registryKey(const QString& name, const QString& scope) {
    return QString::number(name.size()) + u':' + name + scope;
}

} // namespace

void Store::setStoreDirectory(const QString& path) {
    Registry& shared = registry();
    shared.directory = path;
    shared.stores.clear();
}

QString Store::storeDirectory() {
    Registry& shared = registry();
    if (shared.directory.isEmpty())
        shared.directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/stores";
    return shared.directory;
}

std::shared_ptr<Store> Store::open(const QString& name, const QString& scope) {
    auto& stores = registry().stores;
    const QString key = registryKey(name, scope);
    auto found = stores.constFind(key);
    if (found != stores.cend())
        return found.value();
    std::shared_ptr<Store> store(new Store(name, scope));
    // The store owns this hook, so a shared pointer here would keep the store alive forever.
    // Records that outlive the store still call the hook, which then does nothing.
    store->_onChange = std::make_shared<const std::function<void()>>([weak = std::weak_ptr<Store>(store)] {
        if (const std::shared_ptr<Store> changed = weak.lock())
            changed->scheduleWrite();
    });
    // The constructor's root has no hook. This one does, so changes are reported even when load()
    // finds no file.
    store->_root = StoreRecord(StoreRecord::nodeFromMap({}, store->_onChange));
    store->load();
    stores.insert(key, store);
    return store;
}

bool Store::flushAll() {
    bool allWritten = true;
    // flush() stands left of &&, so one failed store does not keep the later ones from being
    // written.
    for (const auto& store : std::as_const(registry().stores))
        allWritten = store->flush() && allWritten;
    return allWritten;
}

QString Store::fileNameFor(const QString& name, const QString& scope) {
    QString readable;
    for (const QChar c : name.left(MAX_READABLE_NAME)) {
        const bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'_' || c == u'-';
        readable.append(safe ? c : QChar(u'_'));
    }
    // "a b" and "a_b" both read as "a_b" here; the digest of the unaltered name and scope tells
    // them apart.
    return readable + u'-' + md5Hex(registryKey(name, scope).toUtf8()) + ".store";
}

Store::Store(QString name, QString scope)
    : _name(std::move(name)), _scope(std::move(scope)), _root(std::make_shared<StoreNode>()) {}

QString Store::filePath() const {
    return QDir(storeDirectory()).filePath(fileNameFor(_name, _scope));
}

void Store::load() {
    QFile file(filePath());
    if (!file.exists())
        return;
    try {
        if (file.size() > MAX_FILE_SIZE || !file.open(QIODevice::ReadOnly))
            throw StoreError("unreadable store file");
        const QByteArray bytes = file.readAll();
        file.close();
        if (!bytes.startsWith(MAGIC))
            throw StoreError("not a store file");
        Amf3Decoder decoder(QByteArrayView(bytes).sliced(MAGIC.size()));
        const Amf3Value content = decoder.read();
        if (!decoder.atEnd() || content.type() != Amf3Value::Type::Object)
            throw StoreError("not a store file");
        // Assigned only once the whole tree is built, so a throw on the way leaves the empty root
        // from open() in place.
        _root = StoreRecord(StoreRecord::nodeFromMap(content.toVariant().toMap(), _onChange));
    } catch (const std::runtime_error&) {
        file.close();
        _fileBlocked = !keepCorruptFileAside();
    }
}

bool Store::keepCorruptFileAside() {
    const QString path = filePath();
    // Tries ".corrupt", then ".corrupt.2" up to ".corrupt.100", so files put aside earlier are
    // kept.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString aside =
            path + ".corrupt" + (attempt == 1 ? QString() : u'.' + QString::number(attempt));
        if (!QFile::exists(aside))
            return QFile::rename(path, aside);
    }
    return false;
}

void Store::scheduleWrite() {
    Scheduler* scheduler = Scheduler::installed();
    // The first change sets the deadline and later ones do not move it. Without a scheduler,
    // changes stay in memory until flush() is called.
    if (_writePending || !scheduler)
        return;
    _writePending = true;
    scheduler->setTimeout(WRITE_DELAY_MS, [weak = weak_from_this()] {
        // After a flush at 300 ms and a change at 400 ms, the first timer writes at 1000 ms and
        // the second, due at 1400 ms, finds nothing pending.
        if (const std::shared_ptr<Store> store = weak.lock(); store && store->_writePending)
            store->flush();
    });
}

bool Store::flush() {
    // Cleared even if the write fails, so there is no retry until the next change or call.
    _writePending = false;
    bool written = false;
    if (!_fileBlocked) {
        try {
            const QByteArray bytes = MAGIC + Amf3Encoder::encode(Amf3Value::fromVariant(_root.toMap()));
            QDir().mkpath(storeDirectory());
            QSaveFile file(filePath());
            // commit() syncs the new file before it renames it over the old one; the folder is
            // synced after, so the rename itself survives a power cut.
            written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit() &&
                      syncFolder(storeDirectory());
        } catch (const std::runtime_error&) {
            written = false;
        }
    }
    if (!written && onFlushFailed)
        onFlushFailed();
    return written;
}

} // namespace vorel::platform
