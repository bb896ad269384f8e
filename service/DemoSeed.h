// SPDX-License-Identifier: MIT
#pragma once

#include "service/ServiceDatabase.h"

#include <QPointF>
#include <QString>

#include <vector>

namespace vorel::service {

// Demo rooms for a fresh service: an open room, a keyword room and a room with a recorded log
// drawn in pencil strokes. Rooms that exist already are left as they are, so seeding a database
// again changes nothing.
class DemoSeed {
public:
    static constexpr QLatin1StringView OPEN_ROOM{"1"};
    static constexpr QLatin1StringView KEYWORD_ROOM{"2"};
    static constexpr QLatin1StringView RECORDED_ROOM{"3"};

    // The keyword of the keyword room and the kick password of all three come from the operator;
    // an empty kick password leaves kicking off.
    static void seed(ServiceDatabase& database, const QString& keyword, const QString& kickPassword);

    // A pencil stroke record on the back layer with the normal blend: colour (ARGB) and line width
    // as headers, then each point as x and y times 1000 in four base-94 digits each.
    static QString pencilRecord(quint32 color, double width, const std::vector<QPointF>& points);
};

} // namespace vorel::service
