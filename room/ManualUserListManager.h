// SPDX-License-Identifier: MIT
#pragma once

#include "room/RoomUser.h"

#include <QHash>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>

namespace vorel {

// The users of a room, kept exactly as the server announces arrivals and departures.
class ManualUserListManager {
public:
    struct Entry {
        std::int64_t lastUpdated = 0;
        QString id;
        RoomUser userData;
    };

    std::function<void(const QString& id, const RoomUser& userData)> onNewUserDetected;
    std::function<void(const QString& id, const Entry& entry)> onUserWasGone;
    std::function<void()> onUserCountChange;

    const QHash<QString, Entry>& users() const { return _users; }
    int userCount() const { return _userCount; }

    // A new id counts as one more user; a known id only has its record replaced.
    void signal(const QString& id, const RoomUser& userData);
    // False, changing nothing, for an id that is not listed.
    bool removeUser(const QString& id);
    // One new record per user: lastUpdated and every member of the user record. No order.
    QVariantList getUsersList() const;

private:
    QHash<QString, Entry> _users;
    int _userCount = 0;
};

} // namespace vorel
