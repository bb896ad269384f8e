// SPDX-License-Identifier: MIT
#include "room/RoomUser.h"

namespace vorel {

// Copies a member's fields into a variant map under keys equal to the field names.
QVariantMap RoomUser::toVariantMap() const {
    QVariantMap record{{QStringLiteral("name"), name},
                       {QStringLiteral("uid"), uid},
                       {QStringLiteral("sid"), sid},
                       {QStringLiteral("index"), index},
                       {QStringLiteral("since"), qint64(since)},
                       {QStringLiteral("active"), active}};
    // An absent account id leaves the key out instead of storing null.
    if (userAccountId)
        record.insert(QStringLiteral("userAccountId"), *userAccountId);
    return record;
}

} // namespace vorel
