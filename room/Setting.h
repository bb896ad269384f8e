// SPDX-License-Identifier: MIT
#pragma once

#include "platform/store/Store.h"
#include "platform/store/StoreRecord.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorel {

// One named persistent key-value store of the device. Several parts keep their preferences in
// it; the stores and keys in use:
//   "sr3netsetting": "Pencil", "ColorTileSetv3", "Group"
//   "Brush": "brushSize"
//   "jvorel2": "mutedSid"
// Nothing writes a store explicitly: the application flushes every store when it ends.
class Setting {
public:
    static inline const QString DEFAULT_STORE = QStringLiteral("sr3netsetting");

    // Called when writing the store to the device failed.
    std::function<void()> onFlushFailed;

    // Opens the store, creating it empty when it does not exist; a requestDiskUsage above 0
    // writes it at once.
    explicit Setting(const QString& localName, const QString& localPath = QStringLiteral("/"),
                     int requestDiskUsage = -1);
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    // The live content: changing it changes the store.
    platform::StoreRecord data() const { return _store->root(); }

    // The default store "sr3netsetting", opened on first use (after the store folder is set).
    static Setting& setting();
    // The live record under name in the default store. A member that is missing, false-like or
    // not a record is replaced by an empty record first, so changes always reach the store.
    static platform::StoreRecord getSetting(const QString& name);

    // Each stores default when name is missing, then returns the member converted; a member of
    // another type is left as it is. Numbers truncate toward zero and wrap to 32 bits for the
    // integer forms; a text is read as a number.
    std::int32_t initInt(const QString& name, std::int32_t defaultValue = 0);
    std::uint32_t initUint(const QString& name, std::uint32_t defaultValue = 0);
    double initNumber(const QString& name, double defaultValue = 0);
    QString initString(const QString& name, const QString& defaultValue = QString());
    // The live record under name; a member that is not a record gives a detached empty one.
    platform::StoreRecord initObject(const QString& name, const QVariantMap& defaultValue = {});
    QByteArray initByteArray(const QString& name, const QByteArray& defaultValue = {});
    QVariantList initArray(const QString& name, const QVariantList& defaultValue = {});
    bool initBoolean(const QString& name, bool defaultValue = false);

    void setProp(const QString& name, const QVariant& value);

private:
    QVariant init(const QString& name, const QVariant& defaultValue);
    double initAsNumber(const QString& name, double defaultValue);

    std::shared_ptr<platform::Store> _store;
    // Lets the store's failure report reach this object only while it exists.
    std::shared_ptr<Setting*> _self = std::make_shared<Setting*>(this);
};

} // namespace vorel
