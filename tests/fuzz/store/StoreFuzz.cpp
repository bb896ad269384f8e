// SPDX-License-Identifier: MIT
// A store file may be damaged by anything: whatever its bytes, opening it gives a store whose
// content can be read and written back, and a file that cannot be read is put aside, never
// overwritten.
#include "platform/codec/Amf3Value.h"
#include "platform/store/Store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorel::platform::Store;
    static QTemporaryDir folder;
    const QString path =
        QDir(folder.path()).filePath(Store::fileNameFor(QStringLiteral("fuzz"), QStringLiteral("/")));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    // Forgets the store opened for the previous input, so this one is read from its file.
    Store::setStoreDirectory(folder.path());
    const auto store = Store::open(QStringLiteral("fuzz"));
    const QVariantMap content = store->root().toMap();
    if (!store->flush())
        std::abort();
    // Whatever was read is what is written: the flushed file reads back to the same content.
    Store::setStoreDirectory(folder.path());
    // Compared as values of the file format, where a NaN equals itself.
    using vorel::platform::Amf3Value;
    if (!(Amf3Value::fromVariant(Store::open(QStringLiteral("fuzz"))->root().toMap()) ==
          Amf3Value::fromVariant(content)))
        std::abort();
    for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
        QFile::remove(QDir(folder.path()).filePath(name));
    return 0;
}
