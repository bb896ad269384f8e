// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Shape.h"
#include "ui/Interface.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>

namespace vorel {

// The full colour picker: a hue ring, a saturation/value triangle inside it that turns with the
// hue, and an opacity arc outside the ring. Dragging on any of the three changes its channels;
// the selector hands them out packed as one AHSV word or converted to ARGB. The context menu
// offers typing the colour as a hexadecimal RGB code.
//
// Angles are screen angles: 0 points right and they grow clockwise. Every part is centred on
// (W / 2, H / 2) of the element's logical size.
class HSVColorSelector : public Interface {
public:
    // Corner directions of the triangle before it turns with the hue.
    static constexpr double H_RAD = 0;
    static constexpr double V_RAD = 2 * std::numbers::pi / 3;
    static constexpr double S_RAD = 4 * std::numbers::pi / 3;
    static constexpr double CIRCLE_DISTANCE = 10;                     // ring thickness
    static constexpr double CIRCLE_DETAIL = 0.02;                     // ring segment, in half turns
    static constexpr double ALPHA_AREA = 20;                          // height kept free for the opacity arc
    static constexpr double ALPHA_DISTANCE = 7;                       // gap between ring and arc
    static constexpr double ALPHA_LENGTH = 9;                         // radial thickness of the arc
    static constexpr double ALPHA_START_RAD = 0.3 * std::numbers::pi; // opacity 0
    static constexpr double ALPHA_END_RAD = 0.7 * std::numbers::pi;   // opacity 255
    static constexpr double ALPHA_CURVE_DETAIL = 0.02 * std::numbers::pi;

    HSVColorSelector();
    ~HSVColorSelector() override;

    // The channels, 0 to 255 each (the hue 255 is a full turn). They stay real numbers while the
    // user drags and are cut toward zero only when packed.
    double h = 0;
    double s = 0;
    double v = 0;
    double a = 0;

    // After every change of the channels, and once more when a drag ends.
    std::function<void()> onColorChange;

    void setColorFromHSV(std::uint32_t hsv);
    // The opacity byte carries over.
    void setColorFromRGB(std::uint32_t argb);
    std::uint32_t getColorToHSV() const;
    std::uint32_t getColorToRGB() const;

    void update() override;
    void dispose() override;

    // Outer radius of the hue ring; the triangle is drawn inside its inner edge.
    double ringRadius() const;
    // Circumradius of the triangle that pointer positions map onto. It is measured on the whole
    // element rather than on the ring, so the extremes of saturation and value are reached a
    // little outside the drawn triangle, where a fingertip can still hold them.
    double pickerRadius() const;
    // Where the picker mark sits, in the element's coordinates.
    QPointF pickerPosition() const;

    // The current colour as typed codes are shown: "#" and six upper-case hexadecimal digits.
    QString colorCodeText() const;
    // An opaque ARGB colour from a typed code: one leading "#" is dropped, leading white space
    // skipped, and the longest run of hexadecimal digits after it is read, of which only the last
    // six count; text without digits reads as black.
    static std::uint32_t colorFromTypedCode(const QString& text);
    // Asks for a typed colour code in a dialog on the element's stage, pre-filled with the current
    // one; confirming applies it, cancelling closes the dialog and changes nothing.
    void requestColorCodeInput();

protected:
    void _onRemovedStage() override;

private:
    enum class Drag { NONE, HUE, SATURATION_VALUE, OPACITY };

    void _startDrag(Drag drag, QPointF stagePoint);
    void _dragTo(QPointF stagePoint);
    void _endDrag();
    void _moveHue(QPointF stagePoint);
    void _moveSaturationValue(QPointF stagePoint);
    void _moveOpacity(QPointF stagePoint);

    // Turns the triangle, the hue mark and the opacity arc to the hue.
    void _turnToHue();
    void _placePicker();
    void _turnOpacityMark();
    // Repaints the parts that show the current colour.
    void _drawColourParts();
    void _drawRing();
    void _notify() const;

    QPointF _centre() const;
    // Corners of a triangle of circumradius radius in its own (unturned) frame.
    static QPointF _corner(double angle, double radius);

    std::shared_ptr<platform::Sprite> _hueArea; // ring and the disc inside it
    std::shared_ptr<platform::Shape> _disc;
    std::shared_ptr<platform::Sprite> _triangle; // turns with the hue
    std::shared_ptr<platform::Shape> _pickerMark;
    std::shared_ptr<platform::Sprite> _hueMark;    // turns with the hue
    std::shared_ptr<platform::Sprite> _opacityArc; // turns with the hue
    std::shared_ptr<platform::Shape> _opacityMark;

    Drag _drag = Drag::NONE;
    platform::Listener _hueAreaDown;
    platform::Listener _hueMarkDown;
    platform::Listener _triangleDown;
    platform::Listener _opacityArcDown;
    platform::Listener _stageMove;
    platform::Listener _stageUp;
};

} // namespace vorel
