// SPDX-License-Identifier: MIT
#pragma once

#include "draw/tools/BrushDraw.h"
#include "draw/tools/Tool.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>

namespace vorel {

namespace platform {
class Sprite;
}

// A pen whose width follows a simulated pressure (tool index 4): slow movement presses harder
// and gives a wider stroke, fast movement a thinner one. The body is a package of the format
// version, the colour, the stroke's total length and its maximum half-width, then per point
// x, y and pressure times MAGNIFICATION, four base-94 digits each. Receivers know the total
// length, so their copy also tapers out at the end; the live stroke cannot.
class Brush : public Tool {
public:
    static constexpr double MAGNIFICATION = 100;
    static constexpr int RANGE = 4;
    static constexpr double MIN_BRUSH_SIZE = 2;
    static constexpr double MAX_BRUSH_SIZE = 8;
    // Bodies of this format version or later are not ours to paint.
    static constexpr qint64 UNKNOWN_VERSION = 3;

    explicit Brush(Canvas& canvas);
    ~Brush() override;

    // Maximum half-width in canvas units, kept within 2..8 in the "Brush" settings store.
    double brushSize() const { return _brushSize; }
    void setBrushSize(double value);

    void mouseDown() override;

    // Four base-94 digits each for x and y times MAGNIFICATION and for the pressure times
    // MAGNIFICATION, truncated.
    static QString encodePoint(QPointF point, double pressure);
    static QString encodeBody(std::uint32_t color, double totalDistance, double brushMax,
                              const QString& points);

protected:
    void _onBreak() override;
    void _onInput(const QString& body, platform::Graphics& target) override;

private:
    void _sample();
    void _end();
    void _dropLiveStroke();

    double _brushSize = 3;
    QString _data;
    QPointF _lastPoint;
    std::int64_t _lastTime = 0;
    double _lastPressure = 0.5;
    std::shared_ptr<platform::Sprite> _temporarySprite;
    std::unique_ptr<BrushDraw> _brushDraw;
};

} // namespace vorel
