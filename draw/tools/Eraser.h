// SPDX-License-Identifier: MIT
#pragma once

#include "draw/tools/Tool.h"

#include <QPointF>

namespace vorel {

// Rubs out along the pointer's path (tool index 2). It sends no records: it walks the path in
// steps of about one unit and asks the canvas to erase at nine points around each step; what
// that erases is the room client's decision. A forced break finishes the walk like a release.
class Eraser : public Tool {
public:
    explicit Eraser(Canvas& canvas);

    void mouseDown() override;

private:
    void _eraseStep();
    void _end();

    QPointF _lastPoint;
};

} // namespace vorel
