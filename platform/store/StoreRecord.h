// SPDX-License-Identifier: MIT
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace vorel::platform {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StoreNode;
// A member of a record: a plain value, or a nested record that handles can refer to.
using StoreEntry = std::variant<QVariant, std::shared_ptr<StoreNode>>;

// Called after every change anywhere in one store's tree, so the store can write itself.
using StoreChangeHook = std::shared_ptr<const std::function<void()>>;

struct StoreNode {
    QMap<QString, StoreEntry> members;
    // Shared by every record of one store's tree; none for a record that belongs to no store.
    StoreChangeHook onChange;
};

// A live record of a store: reads and writes go straight into the store's content, and a nested
// record obtained with record() stays live too. Lists are plain values: change one by setting it
// again. A handle to a record that has since been replaced or removed keeps working on its own copy.
// Writes and removals are reported to the tree's change hook.
class StoreRecord {
public:
    explicit StoreRecord(std::shared_ptr<StoreNode> node);

    bool contains(const QString& key) const;
    QStringList keys() const;
    // The member's value; a nested record comes back as a QVariantMap snapshot, a missing member
    // as an invalid QVariant.
    QVariant value(const QString& key) const;
    // Stores a value; a QVariantMap or QVariantHash becomes a nested record. Throws StoreError for
    // an empty key, which the file format cannot hold.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // The live nested record under key, if that member is a record.
    std::optional<StoreRecord> record(const QString& key) const;
    QVariantMap toMap() const;

    bool operator==(const StoreRecord& other) const { return _node == other._node; }

    // The tree behind a map value, for building a store's content from a snapshot; every record
    // of it reports its changes to onChange.
    static std::shared_ptr<StoreNode> nodeFromMap(const QVariantMap& map, StoreChangeHook onChange = {});

private:
    void changed() const;

    std::shared_ptr<StoreNode> _node;
};

} // namespace vorel::platform
