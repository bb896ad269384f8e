// SPDX-License-Identifier: MIT
#include "draw/CursorManager.h"

namespace vorel {

// Keeps one label per text in _idRef and as a display child, and the two are changed together.
// setPoint() creates or reuses a label, and a label that has faded out removes itself through
// onHidden, so the next setPoint() for that text makes a new one.
CursorManager::~CursorManager() {
    dispose();
}

void CursorManager::setPoint(const QString& text, int x, int y, const QTransform& matrix, quint32) {
    std::shared_ptr<Cursor> cursor = _idRef.value(text);
    if (!cursor) {
        cursor = addChild(std::make_shared<Cursor>(text));
        _idRef.insert(text, cursor);
        cursor->onHidden = [this, text] {
            if (const auto faded = _idRef.take(text)) {
                removeChild(faded);
                faded->dispose();
            }
        };
    }
    // The anchor stays in canvas coordinates, so transformFromMatrix() maps from the original
    // point and repeated view changes add no rounding error.
    cursor->defaultX = x;
    cursor->defaultY = y;
    const QPointF place = matrix.map(QPointF(x, y));
    cursor->setPosition(place.x(), place.y());
    cursor->activate();
}

void CursorManager::transformFromMatrix(const QTransform& matrix) {
    for (const auto& cursor : std::as_const(_idRef)) {
        const QPointF place = matrix.map(QPointF(cursor->defaultX, cursor->defaultY));
        cursor->setPosition(place.x(), place.y());
    }
}

void CursorManager::dispose() {
    for (const auto& cursor : std::as_const(_idRef)) {
        removeChild(cursor);
        cursor->dispose();
    }
    _idRef.clear();
}

} // namespace vorel
