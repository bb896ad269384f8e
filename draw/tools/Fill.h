// SPDX-License-Identifier: MIT
#pragma once

#include "draw/tools/Tool.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>

namespace vorel {

namespace platform {
class Sprite;
}

// The lasso fill (tool index 1). While the pointer is down it adds the pointer's position on
// every frame tick, moved or not; on release the outline, closed back to its start, is filled
// with the even-odd rule. Its body is a package of the colour, then the points as four base-94
// digits each for x and y times MAGNIFICATION.
class Fill : public Tool {
public:
    static constexpr int SPACE = 4;
    static constexpr double MAGNIFICATION = 100;

    explicit Fill(Canvas& canvas);

    void mouseDown() override;

    static QString encodePoint(QPointF point);
    static QString encodeBody(std::uint32_t color, const QString& points);

protected:
    void _onBreak() override;
    void _onInput(const QString& body, platform::Graphics& graphics) override;

private:
    void _addPoint();
    void _end();

    std::shared_ptr<platform::Sprite> _liveSprite;
    QString _data;
};

} // namespace vorel
