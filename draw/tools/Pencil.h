// SPDX-License-Identifier: MIT
#pragma once

#include "draw/tools/Tool.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorel {

namespace platform {
class Sprite;
}

// The pen users draw with (tool index 0). Its body is a package of the colour and the width
// times ten, then the points as four base-94 digits each for x and y times MAGNIFICATION.
//
// The line is smoothed over a window of recent samples. An opaque stroke is sent in pieces every
// LIVE_SPLIT_INTERVAL milliseconds while it is drawn, each piece starting at the last point of the
// one before, so the room sees long strokes grow; a translucent stroke stays one record, since
// overlapping pieces would show darker joints.
class Pencil : public Tool {
public:
    static constexpr double MAGNIFICATION = 1000;
    static constexpr int RANGE = 4;
    static constexpr std::int64_t LIVE_SPLIT_INTERVAL = 400;

    explicit Pencil(Canvas& canvas);
    ~Pencil() override;

    bool enableLiveSendStream = true;

    // Line width in canvas units and the length of the smoothing window, both kept in the
    // "Pencil" record of the shared settings store.
    double size() const;
    void setSize(double value);
    double correction() const;
    void setCorrection(double value);

    void mouseDown() override;

    // The body of a stroke: colour, width (truncated to tenths) and the points' text.
    static QString encodeBody(std::uint32_t color, double size, const QString& points);
    // Four base-94 digits each for x and y times MAGNIFICATION, truncated.
    static QString encodePoint(QPointF point);

protected:
    void _onBreak() override;
    void _onInput(const QString& body, platform::Graphics& graphics) override;

private:
    void _startLiveStroke(QPointF from);
    void _sample();
    void _end();
    void _send();
    QPointF _windowSum() const;

    QString _data;
    QPointF _firstPoint;
    QPointF _lastPoint;
    // The smoothing window, oldest first.
    std::vector<double> _correctionX;
    std::vector<double> _correctionY;
    std::int64_t _lastPointTime = 0;
    std::shared_ptr<platform::Sprite> _temporarySprite;
};

} // namespace vorel
