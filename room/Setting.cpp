// SPDX-License-Identifier: MIT
#include "room/Setting.h"

#include "platform/codec/NumberText.h"
#include "platform/codec/NumberValue.h"
#include "platform/codec/TrueLike.h"

#include <cmath>
#include <limits>

namespace vorel {

namespace {

// Reads preferences out of a named store and converts them to the type the caller asks for. The
// init getters all pass through init, which writes the default when the key is missing, so a read
// can change the store. The numeric ones then use toNumber, where blank text counts as 0, while
// other text that is no number, or a value such as a list, gives NaN. getSetting goes straight to
// the default store and overwrites an unusable member instead of leaving it.
double toNumber(const QVariant& value) {
    if (platform::isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const QString text = value.toString().trimmed();
        const double number = text.toDouble(&ok);
        return ok ? number : text.isEmpty() ? 0 : std::numeric_limits<double>::quiet_NaN();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace

Setting::Setting(const QString& localName, const QString& localPath, int requestDiskUsage)
    : _store(platform::Store::open(localName, localPath)) {
    // Several objects may watch one store; each passes the report on to the ones before it.
    _store->onFlushFailed = [previous = std::move(_store->onFlushFailed),
                             self = std::weak_ptr<Setting*>(_self)] {
        if (previous)
            previous();
        // Once this object is gone the lock fails, and only the callbacks of earlier objects still
        // run.
        if (const std::shared_ptr<Setting*> setting = self.lock(); setting && (*setting)->onFlushFailed)
            (*setting)->onFlushFailed();
    };
    // This object's own onFlushFailed is still empty during construction, so a failure reported
    // during this call can only reach objects that opened the store earlier.
    if (requestDiskUsage > 0)
        _store->flush();
}

Setting& Setting::setting() {
    static Setting defaultSetting(DEFAULT_STORE);
    return defaultSetting;
}

platform::StoreRecord Setting::getSetting(const QString& name) {
    platform::StoreRecord content = setting().data();
    if (const std::optional<platform::StoreRecord> existing = content.record(name);
        existing && platform::isTrueLike(content.value(name)))
        return *existing;
    // Whatever stood under name, such as a text, is lost here.
    content.setValue(name, QVariantMap());
    return *content.record(name);
}

QVariant Setting::init(const QString& name, const QVariant& defaultValue) {
    platform::StoreRecord content = data();
    // Tests for presence, not for truth: a stored 0, false or null is kept, and the default is
    // written only when the key is absent.
    if (!content.contains(name))
        content.setValue(name, defaultValue);
    return content.value(name);
}

double Setting::initAsNumber(const QString& name, double defaultValue) {
    return toNumber(init(name, defaultValue));
}

std::int32_t Setting::initInt(const QString& name, std::int32_t defaultValue) {
    // The wrapped bits are read as signed: a stored -1 wraps to 4294967295 and casts back to -1.
    return static_cast<std::int32_t>(platform::wrapToUint32(initAsNumber(name, defaultValue)));
}

std::uint32_t Setting::initUint(const QString& name, std::uint32_t defaultValue) {
    return platform::wrapToUint32(initAsNumber(name, defaultValue));
}

double Setting::initNumber(const QString& name, double defaultValue) {
    return initAsNumber(name, defaultValue);
}

QString Setting::initString(const QString& name, const QString& defaultValue) {
    const QVariant value = init(name, defaultValue);
    if (platform::isNumber(value))
        return platform::shortestNumberText(value.toDouble());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.isNull() ? QStringLiteral("null") : value.toString();
}

platform::StoreRecord Setting::initObject(const QString& name, const QVariantMap& defaultValue) {
    init(name, defaultValue);
    if (const std::optional<platform::StoreRecord> record = data().record(name))
        return *record;
    return platform::StoreRecord(std::make_shared<platform::StoreNode>());
}

QByteArray Setting::initByteArray(const QString& name, const QByteArray& defaultValue) {
    const QVariant value = init(name, defaultValue);
    // The exact type is required because QVariant would otherwise turn a text into its UTF-8
    // bytes.
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QVariantList Setting::initArray(const QString& name, const QVariantList& defaultValue) {
    const QVariant value = init(name, defaultValue);
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList
               ? value.toList()
               : QVariantList();
}

bool Setting::initBoolean(const QString& name, bool defaultValue) {
    return platform::isTrueLike(init(name, defaultValue));
}

void Setting::setProp(const QString& name, const QVariant& value) {
    data().setValue(name, value);
}

} // namespace vorel
