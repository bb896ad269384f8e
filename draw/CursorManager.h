// SPDX-License-Identifier: MIT
#pragma once

#include "draw/Cursor.h"
#include "platform/display/Sprite.h"

#include <QHash>
#include <QString>
#include <QTransform>

#include <memory>

namespace vorel {

// The name labels of the users drawing in a room, one per label text, kept at their canvas
// anchors while the view moves. The room client adds it above its canvas.
class CursorManager : public platform::Sprite {
public:
    ~CursorManager() override;

    // Shows or refreshes the label for text at canvas point (x, y); matrix is the view transform.
    void setPoint(const QString& text, int x, int y, const QTransform& matrix, quint32 col);
    // Moves every label to its anchor mapped through matrix.
    void transformFromMatrix(const QTransform& matrix);
    void dispose();
    int labelCount() const { return static_cast<int>(_idRef.size()); }
    std::shared_ptr<Cursor> label(const QString& text) const { return _idRef.value(text); }

protected:
    QHash<QString, std::shared_ptr<Cursor>> _idRef;
};

} // namespace vorel
