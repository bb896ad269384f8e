// SPDX-License-Identifier: MIT
#include "platform/store/StoreRecord.h"

namespace vorel::platform {

namespace {

// Holds the tree of shared nodes behind the record handles and converts it from and to plain
// variant maps. Maps going in become nested nodes that carry the same change hook (toEntry() and
// nodeFromMap() call each other), and nodes coming out become maps again (toVariant() and
// toMap()). Handles to the same node see each other's writes.
QVariant toVariant(const StoreEntry& entry) {
    if (const auto* node = std::get_if<std::shared_ptr<StoreNode>>(&entry))
        return StoreRecord(*node).toMap();
    return std::get<QVariant>(entry);
}

StoreEntry toEntry(const QVariant& value, const StoreChangeHook& onChange) {
    if (value.typeId() == QMetaType::QVariantMap)
        return StoreRecord::nodeFromMap(value.toMap(), onChange);
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return StoreRecord::nodeFromMap(map, onChange);
    }
    // Lists land here too and are not searched, so a map inside a list stays a plain value and
    // record() cannot reach it.
    return value;
}

} // namespace

StoreRecord::StoreRecord(std::shared_ptr<StoreNode> node) : _node(std::move(node)) {}

bool StoreRecord::contains(const QString& key) const {
    return _node->members.contains(key);
}

QStringList StoreRecord::keys() const {
    return _node->members.keys();
}

QVariant StoreRecord::value(const QString& key) const {
    const auto found = _node->members.constFind(key);
    return found == _node->members.cend() ? QVariant() : toVariant(found.value());
}

void StoreRecord::setValue(const QString& key, const QVariant& value) {
    if (key.isEmpty())
        throw StoreError("A store member needs a name");
    // The value is converted before the insert, so an empty key deep inside a map throws while the
    // tree is still unchanged.
    _node->members.insert(key, toEntry(value, _node->onChange));
    changed();
}

void StoreRecord::remove(const QString& key) {
    // Removing a missing key changes nothing and so triggers no write.
    if (_node->members.remove(key) > 0)
        changed();
}

void StoreRecord::changed() const {
    // The pointer is null for a tree without a store, and calling an empty std::function would
    // throw.
    if (_node->onChange && *_node->onChange)
        (*_node->onChange)();
}

std::optional<StoreRecord> StoreRecord::record(const QString& key) const {
    const auto found = _node->members.constFind(key);
    if (found == _node->members.cend())
        return std::nullopt;
    if (const auto* node = std::get_if<std::shared_ptr<StoreNode>>(&found.value()))
        return StoreRecord(*node);
    return std::nullopt;
}

QVariantMap StoreRecord::toMap() const {
    QVariantMap map;
    for (auto it = _node->members.cbegin(); it != _node->members.cend(); ++it)
        map.insert(it.key(), toVariant(it.value()));
    return map;
}

std::shared_ptr<StoreNode> StoreRecord::nodeFromMap(const QVariantMap& map, StoreChangeHook onChange) {
    auto node = std::make_shared<StoreNode>();
    node->onChange = std::move(onChange);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().isEmpty())
            throw StoreError("A store member needs a name");
        // Uses the node's hook because the parameter has been moved from. Members go in directly,
        // so building a tree reports no changes.
        node->members.insert(it.key(), toEntry(it.value(), node->onChange));
    }
    return node;
}

} // namespace vorel::platform
