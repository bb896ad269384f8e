// SPDX-License-Identifier: MIT
#include "room/ManualUserListManager.h"

#include "platform/time/Scheduler.h"

namespace vorel {

// Keeps the present users in a hash beside a separate head count and reports changes through
// optional hooks. For a new id signal() raises the count and runs the hooks before storing the
// entry, while removeUser() runs its hook with the entry still listed.
void ManualUserListManager::signal(const QString& id, const RoomUser& userData) {
    if (!_users.contains(id)) {
        ++_userCount;
        if (onNewUserDetected)
            onNewUserDetected(id, userData);
        if (onUserCountChange)
            onUserCountChange();
    }
    _users.insert(id, Entry{platform::Scheduler::current().now(), id, userData});
}

bool ManualUserListManager::removeUser(const QString& id) {
    const auto found = _users.constFind(id);
    if (found == _users.cend())
        return false;
    // The hook may change the list, so it gets its own copy of the entry.
    const Entry gone = *found;
    if (onUserWasGone)
        onUserWasGone(id, gone);
    // The hook may already have removed this id; lowering the count only on an actual removal
    // keeps it from dropping twice.
    if (_users.remove(id))
        --_userCount;
    return true;
}

QVariantList ManualUserListManager::getUsersList() const {
    QVariantList list;
    list.reserve(_users.size());
    for (const Entry& entry : _users) {
        QVariantMap record = entry.userData.toVariantMap();
        record.insert(QStringLiteral("lastUpdated"), qint64(entry.lastUpdated));
        list.append(record);
    }
    return list;
}

} // namespace vorel
