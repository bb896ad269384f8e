// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace vorel {

// One member of a room as the server announced them.
struct RoomUser {
    QString name;
    QString uid;
    // The member's system id.
    QString sid;
    // The member's number in the room; direct messages are addressed by it.
    qint64 index = 0;
    // Milliseconds since start, when the announcement arrived.
    std::int64_t since = 0;
    bool active = true;
    // Announced by accounts; the records this client builds carry none.
    std::optional<QString> userAccountId;

    QVariantMap toVariantMap() const;
};

} // namespace vorel
