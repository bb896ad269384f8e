// SPDX-License-Identifier: MIT
#include "room/UndoData.h"

namespace vorel {

// Takes records off the pending list and writes room indices as text: 3, 7 and 12 become "3,7,12".
bool UndoData::removeFromPrevList(const QString& record) {
    const qsizetype found = prevList.indexOf(record);
    if (found < 0)
        return false;
    prevList.removeAt(found);
    return true;
}

QString UndoData::joinIndices(const std::vector<qint64>& indices) {
    QStringList texts;
    texts.reserve(qsizetype(indices.size()));
    for (const qint64 index : indices)
        texts.append(QString::number(index));
    // An empty list gives an empty text.
    return texts.join(QLatin1Char(','));
}

} // namespace vorel
