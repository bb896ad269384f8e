// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vorel {

// One undo step: the strokes of one touch gesture. A stroke is first known by its record text and,
// once the server has echoed it, by its room-wide index.
struct UndoData {
    // Records this step sent whose echo has not come back yet.
    QStringList prevList;
    // Room indices of this step's echoed strokes, in order of arrival.
    std::vector<qint64> compList;

    // Removes the first entry equal to record; false when there is none.
    bool removeFromPrevList(const QString& record);
    // Decimal indices joined by ",", the form of a removal list.
    static QString joinIndices(const std::vector<qint64>& indices);
};

} // namespace vorel
