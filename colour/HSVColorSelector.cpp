// SPDX-License-Identifier: MIT
#include "colour/HSVColorSelector.h"

#include "colour/ColorTray.h"
#include "draw/ColorUtils.h"
#include "locale/Localizer.h"
#include "locale/StringUtils.h"
#include "platform/display/PointerEvent.h"
#include "platform/display/Shape.h"
#include "ui/Dialog.h"

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {

using platform::GradientType;
using platform::Graphics;
using platform::PointerEvent;

// Lets the user pick a colour with a hue ring, a triangle for saturation and value, and an opacity
// arc. The channels a, h, s and v, each 0 to 255, are the state from which marks, turns and fills
// are worked out. A press starts a drag that follows the pointer across the stage, turns its
// position into one or two channels, brings the drawing in line and calls onColorChange. Colours
// set from outside arrive through setColorFromHSV(). The arc's backdrop depends on its turn, so
// _turnToHue() has to run before _drawColourParts().
constexpr double PI = std::numbers::pi;

double degrees(double radians) {
    return radians * 180 / PI;
}

double toChannelRange(double value) {
    return std::clamp(value, 0.0, 255.0);
}

std::uint32_t toByte(double channel) {
    // Clamped before the cast, then cut to a whole number: 127.9 gives 127.
    return static_cast<std::uint32_t>(toChannelRange(channel));
}

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

void tracePolygon(Graphics& graphics, const std::vector<QPointF>& points) {
    // Needs at least one point. The last line back to it closes the outline as well as the fill.
    graphics.moveTo(points.front().x(), points.front().y());
    for (std::size_t i = 1; i < points.size(); ++i)
        graphics.lineTo(points[i].x(), points[i].y());
    graphics.lineTo(points.front().x(), points.front().y());
}

// A ring piece between two angles, as a polygon whose outer and inner edges are straight.
std::vector<QPointF> annulusPiece(double from, double to, double inner, double outer) {
    // The inner edge runs backwards, from to back to from, so the outline does not cross itself.
    return {{std::cos(from) * outer, std::sin(from) * outer},
            {std::cos(to) * outer, std::sin(to) * outer},
            {std::cos(to) * inner, std::sin(to) * inner},
            {std::cos(from) * inner, std::sin(from) * inner}};
}

} // namespace

HSVColorSelector::HSVColorSelector()
    : _hueArea(std::make_shared<platform::Sprite>()), _disc(std::make_shared<platform::Shape>()),
      _triangle(std::make_shared<platform::Sprite>()), _pickerMark(std::make_shared<platform::Shape>()),
      _hueMark(std::make_shared<platform::Sprite>()), _opacityArc(std::make_shared<platform::Sprite>()),
      _opacityMark(std::make_shared<platform::Shape>()) {
    // Later children are drawn over earlier ones. The picker mark sits in the triangle and the
    // opacity mark in the arc, so both turn with their parents and are placed in the parent's
    // frame.
    addChild(_hueArea);
    _hueArea->addChild(_disc);
    addChild(_triangle);
    _triangle->addChild(_pickerMark);
    addChild(_hueMark);
    addChild(_opacityArc);
    _opacityArc->addChild(_opacityMark);
    _pickerMark->setBlendMode(platform::BlendMode::INVERT);
    _opacityMark->setBlendMode(platform::BlendMode::INVERT);

    // The marks are drawn once: they only move.
    Graphics& picker = _pickerMark->graphics();
    picker.beginFill(0x000000);
    // Uses the corner angles of the large triangle with radius 3, so the mark is a small copy of
    // it.
    tracePolygon(picker, {_corner(H_RAD, 3), _corner(V_RAD, 3), _corner(S_RAD, 3)});
    picker.endFill();

    _hueAreaDown = _hueArea->on(PointerEvent::DOWN,
                                [this](PointerEvent& event) { _startDrag(Drag::HUE, event.stagePoint()); });
    _hueMarkDown = _hueMark->on(PointerEvent::DOWN,
                                [this](PointerEvent& event) { _startDrag(Drag::HUE, event.stagePoint()); });
    _triangleDown = _triangle->on(PointerEvent::DOWN, [this](PointerEvent& event) {
        _startDrag(Drag::SATURATION_VALUE, event.stagePoint());
    });
    _opacityArcDown = _opacityArc->on(
        PointerEvent::DOWN, [this](PointerEvent& event) { _startDrag(Drag::OPACITY, event.stagePoint()); });

    addCustomeMenu(Localizer::from(QStringLiteral("INPUT_RGB_COLOR_CODE")), true, true, true,
                   [this] { requestColorCodeInput(); });

    // Comes last because it positions and draws all the parts made above.
    update();
}

HSVColorSelector::~HSVColorSelector() = default;

// --- channels

void HSVColorSelector::setColorFromHSV(std::uint32_t hsv) {
    // One byte per channel, opacity on top: 0xFF804020 gives a = 255, h = 128, s = 64 and v = 32.
    // All four are set before the first _notify(), so the callback, which runs three times in this
    // method, reads the complete new colour each time.
    a = hsv >> 24;
    h = (hsv >> 16) & 0xFF;
    s = (hsv >> 8) & 0xFF;
    v = hsv & 0xFF;
    _turnToHue();
    _drawColourParts();
    _notify();
    _placePicker();
    _notify();
    _turnOpacityMark();
    _notify();
}

void HSVColorSelector::setColorFromRGB(std::uint32_t argb) {
    setColorFromHSV(ColorUtils::RGBtoHSV(argb));
}

std::uint32_t HSVColorSelector::getColorToHSV() const {
    // toByte() keeps each channel within 8 bits, so none spills into its neighbour. The fractions
    // that dragging leaves in the channels are lost here, but the members keep them.
    return (toByte(a) << 24) | (toByte(h) << 16) | (toByte(s) << 8) | toByte(v);
}

std::uint32_t HSVColorSelector::getColorToRGB() const {
    return ColorUtils::HSVtoRGB(getColorToHSV());
}

void HSVColorSelector::_notify() const {
    if (onColorChange)
        onColorChange();
}

// --- geometry

double HSVColorSelector::ringRadius() const {
    // Half the smaller side, once ALPHA_AREA is taken off the height. A selector too small for
    // that gets 0, not a negative radius.
    return std::max(0.0, std::min<double>(interfaceWidth, interfaceHeight - ALPHA_AREA) / 2);
}

double HSVColorSelector::pickerRadius() const {
    // At 200 x 200 this is 88; at 24 or less on either side it is 0.
    return std::max(0.0, std::min<double>(interfaceWidth, interfaceHeight) / 2 - 12);
}

QPointF HSVColorSelector::pickerPosition() const {
    // The mark's own position ignores the hue turn; mapping it through the triangle's transform
    // gives the place in the selector's coordinates.
    return _triangle->transform().map(QPointF(_pickerMark->x(), _pickerMark->y()));
}

QPointF HSVColorSelector::_centre() const {
    return {interfaceWidth / 2.0, interfaceHeight / 2.0};
}

QPointF HSVColorSelector::_corner(double angle, double radius) {
    return {std::cos(angle) * radius, std::sin(angle) * radius};
}

// --- drawing

void HSVColorSelector::update() {
    Interface::update();
    const QPointF centre = _centre();
    // With their origins in the centre, the parts turn about it and can be drawn around (0, 0).
    // The casts give the list one element type.
    for (const auto& part : {std::static_pointer_cast<platform::DisplayObject>(_hueArea),
                             std::static_pointer_cast<platform::DisplayObject>(_triangle),
                             std::static_pointer_cast<platform::DisplayObject>(_hueMark),
                             std::static_pointer_cast<platform::DisplayObject>(_opacityArc)})
        part->setPosition(centre.x(), centre.y());
    _drawRing();

    const double R = ringRadius();
    Graphics& hueMark = _hueMark->graphics();
    hueMark.clear();
    hueMark.lineStyle(1.5, 0x000000);
    // Drawn along the x axis, the direction of hue 0; the rotation set in _turnToHue() carries it
    // to the current hue.
    hueMark.moveTo(std::max(0.0, R - 7), 0);
    hueMark.lineTo(std::max(0.0, R - 3), 0);

    Graphics& opacityMark = _opacityMark->graphics();
    opacityMark.clear();
    opacityMark.lineStyle(2.5, 0x000000, 1, false, platform::LineScaleMode::NORMAL,
                          platform::CapsStyle::NONE);
    opacityMark.moveTo(R + ALPHA_DISTANCE + 2, 0);
    opacityMark.lineTo(R + ALPHA_DISTANCE + ALPHA_LENGTH - 2, 0);

    _turnToHue();
    _placePicker();
    _turnOpacityMark();
    _drawColourParts();
}

void HSVColorSelector::_drawRing() {
    const double outer = ringRadius();
    const double inner = std::max(0.0, outer - CIRCLE_DISTANCE);
    Graphics& ring = _hueArea->graphics();
    ring.clear();
    // Each piece reaches back a little under its predecessor, so antialiased edges leave no
    // seams between them (the first one fills in below the last).
    const double overlap = CIRCLE_DETAIL * PI / 4;
    // The pieces close the circle only while SEGMENTS x CIRCLE_DETAIL is 2, so the two have to
    // change together.
    constexpr int SEGMENTS = 100;
    for (int i = 0; i < SEGMENTS; ++i) {
        const double from = i * CIRCLE_DETAIL * PI;
        // Whole-number steps: piece 50 starts at half a turn with hue 127, and the last piece has
        // hue 252. This is the scale _moveHue() uses, so the ring shows the hue that a press there
        // picks.
        const std::uint32_t hue = 255u * i / SEGMENTS;
        ring.beginFill(ColorUtils::HSVtoRGB((hue << 16) | 0xFFFF));
        tracePolygon(ring, annulusPiece(from - overlap, from + CIRCLE_DETAIL * PI, inner, outer));
        ring.endFill();
    }
    ring.lineStyle(1, 0x000000, 0.2);
    ring.drawCircle(0, 0, inner);
    ring.drawCircle(0, 0, outer);
}

void HSVColorSelector::_drawColourParts() {
    // The opacity byte is dropped, so the disc shows the colour opaque and only the arc shows
    // transparency.
    const std::uint32_t rgb = getColorToRGB() & 0xFFFFFF;
    const double R = ringRadius();
    const double rho = std::max(0.0, R - CIRCLE_DISTANCE);

    Graphics& disc = _disc->graphics();
    disc.clear();
    disc.beginFill(rgb);
    disc.drawCircle(0, 0, rho);
    disc.endFill();

    // The triangle: grey from the black corner up to the white one, and over it the pure hue,
    // transparent along the black-white edge and opaque at the hue corner.
    const std::vector<QPointF> corners = {_corner(H_RAD, rho), _corner(V_RAD, rho), _corner(S_RAD, rho)};
    const double edge = rho * std::sqrt(3.0);
    const std::uint32_t pureHue = ColorUtils::HSVtoRGB((toByte(h) << 16) | 0xFFFF) & 0xFFFFFF;
    Graphics& triangle = _triangle->graphics();
    triangle.clear();
    // The box is turned a quarter back, so the grey runs upwards. It is as long as the triangle's
    // side: with rho = 100 about 173, from y = 87 to -87.
    triangle.beginGradientFill(GradientType::LINEAR, {0x000000, 0xFFFFFF}, {1, 1}, {0, 255},
                               Graphics::createGradientBox(edge, edge, -PI / 2, -edge / 2, -edge / 2));
    tracePolygon(triangle, corners);
    triangle.endFill();
    triangle.lineStyle(1, 0x000000, 0.33);
    // Spans the altitude, 1.5 rho, from the black-white edge at x = -rho / 2 to the hue corner at
    // x = rho. The hue stays fully clear for the first 17 / 255: with rho = 100, up to x = -40.
    triangle.beginGradientFill(GradientType::LINEAR, {pureHue, pureHue}, {0, 1}, {17, 255},
                               Graphics::createGradientBox(1.5 * rho, edge, 0, -rho / 2, -edge / 2));
    tracePolygon(triangle, corners);
    triangle.endFill();

    // The opacity arc in its own frame, where it runs from ALPHA_START_RAD to ALPHA_END_RAD.
    const double inner = R + ALPHA_DISTANCE;
    const double outer = inner + ALPHA_LENGTH;
    std::vector<QPointF> arc;
    // Rounded, because a quotient that lands just under a whole number would otherwise lose the
    // last step.
    const int steps = static_cast<int>(std::lround((ALPHA_END_RAD - ALPHA_START_RAD) / ALPHA_CURVE_DETAIL));
    for (int i = 0; i <= steps; ++i)
        arc.push_back(_corner(ALPHA_START_RAD + i * ALPHA_CURVE_DETAIL, outer));
    // Back along the inner edge, so both edges form one closed outline.
    for (int i = steps; i >= 0; --i)
        arc.push_back(_corner(ALPHA_START_RAD + i * ALPHA_CURVE_DETAIL, inner));
    Graphics& opacity = _opacityArc->graphics();
    opacity.clear();
    // The backdrop is turned back against the arc's turn so its squares stay upright on screen.
    opacity.beginBitmapFill(ColorTray::alphaTexutureBitmapData(),
                            QTransform().rotate(-_opacityArc->rotation()));
    opacity.lineStyle(0, 0x000000, 0.2);
    tracePolygon(opacity, arc);
    opacity.endFill();
    // Ends the outline, so the second pass over the same shape adds only its fill.
    opacity.lineStyle();
    const double span = std::cos(ALPHA_START_RAD) * outer;
    // Opaque at x = -span and clear at x = +span. The clear side is where the arc starts, which
    // matches _turnOpacityMark(): a = 0 lies at ALPHA_START_RAD.
    opacity.beginGradientFill(GradientType::LINEAR, {rgb, rgb}, {1, 0}, {0, 255},
                              Graphics::createGradientBox(2 * span, outer, 0, -span, 0));
    tracePolygon(opacity, arc);
    opacity.endFill();
}

void HSVColorSelector::_turnToHue() {
    // The channel's 0 to 255 stands for a full turn: h = 51 gives 72 degrees.
    const double turn = 360 * h / 255;
    _triangle->setRotation(turn);
    _hueMark->setRotation(turn);
    // The arc's middle (a quarter turn in its own frame) points in the hue direction.
    _opacityArc->setRotation(turn - 90);
}

void HSVColorSelector::_placePicker() {
    const double r = pickerRadius();
    const QPointF hueCorner = _corner(H_RAD, r);
    const QPointF blackCorner = _corner(V_RAD, r);
    const QPointF whiteCorner = _corner(S_RAD, r);
    // Saturation picks a point on the white-hue edge, and value the way to it from the black
    // corner. s = 0, v = 255 is the white corner, s = v = 255 the hue corner, and v = 0 the black
    // corner whatever s is.
    const QPointF onEdge = whiteCorner + (s / 255) * (hueCorner - whiteCorner);
    const QPointF mark = blackCorner + (v / 255) * (onEdge - blackCorner);
    _pickerMark->setPosition(mark.x(), mark.y());
}

void HSVColorSelector::_turnOpacityMark() {
    // Relative to the arc, so a change of hue moves the mark without a call here.
    _opacityMark->setRotation(degrees(ALPHA_START_RAD + (ALPHA_END_RAD - ALPHA_START_RAD) * a / 255));
}

// --- dragging

void HSVColorSelector::_startDrag(Drag drag, QPointF stagePoint) {
    // Set first, as _dragTo() chooses by it. Moving at once makes a press without any movement
    // pick a colour too.
    _drag = drag;
    _dragTo(stagePoint);
    const std::shared_ptr<platform::Stage> onStage = stage();
    // Checked after the first move, because its callback may have taken the selector off the
    // stage, and _onRemovedStage() then ended the drag.
    if (!onStage || _drag == Drag::NONE)
        return;
    // Listens on the stage, so the drag goes on when the pointer leaves the part or the whole
    // selector.
    _stageMove =
        onStage->on(PointerEvent::MOVE, [this](PointerEvent& event) { _dragTo(event.stagePoint()); });
    _stageUp = onStage->on(PointerEvent::UP, [this] { _endDrag(); });
}

void HSVColorSelector::_dragTo(QPointF stagePoint) {
    switch (_drag) {
    case Drag::HUE:
        _moveHue(stagePoint);
        break;
    case Drag::SATURATION_VALUE:
        _moveSaturationValue(stagePoint);
        break;
    case Drag::OPACITY:
        _moveOpacity(stagePoint);
        break;
    case Drag::NONE:
        break;
    }
}

void HSVColorSelector::_endDrag() {
    _stageMove.reset();
    _stageUp.reset();
    _drag = Drag::NONE;
    // One more call with the final colour, after the drag has ended.
    _notify();
}

void HSVColorSelector::_moveHue(QPointF stagePoint) {
    const QPointF p = globalToLocal(stagePoint) - _centre();
    // Only the direction counts, not the distance. atan2 gives -0.5 to 0.5 turns, so the negative
    // half is moved up: straight up is -0.25, becomes 0.75 and gives h = 191.25.
    double turns = std::atan2(p.y(), p.x()) / (2 * PI);
    if (turns < 0)
        turns += 1;
    h = 255 * turns;
    _turnToHue();
    _drawColourParts();
    _notify();
}

void HSVColorSelector::_moveSaturationValue(QPointF stagePoint) {
    const double r = pickerRadius();
    // Measured in the triangle's own frame, where the hue turn has no effect and the corners stay
    // put.
    const QPointF d = _triangle->globalToLocal(stagePoint) - _corner(V_RAD, r);
    // Saturation follows the angle at the black corner, from the white edge (270°) to the hue
    // edge (330°); the angle is taken within half a turn of the altitude (300°).
    double angle = degrees(std::atan2(d.y(), d.x()));
    if (angle < 120)
        angle += 360;
    // The altitude at 300° gives 127.5. Directions outside the two edges are held at 0 or 255.
    s = toChannelRange(255 * (angle - 270) / 60);
    // Value follows the distance along the altitude, whose length is 1.5 r.
    const double along = d.x() * std::cos(5 * PI / 3) + d.y() * std::sin(5 * PI / 3);
    // With r = 88 the altitude is 132, so 66 along it gives 127.5. A pointer behind the black
    // corner gives a negative length and so 0; the test on r avoids a division by zero.
    v = r > 0 ? toChannelRange(255 * along / (1.5 * r)) : 0;
    _placePicker();
    _drawColourParts();
    _notify();
}

void HSVColorSelector::_moveOpacity(QPointF stagePoint) {
    const QPointF p = _opacityArc->globalToLocal(stagePoint);
    // Within half a turn of the arc's middle, so a pointer past either end holds that end.
    double angle = std::atan2(p.y(), p.x());
    // atan2 jumps at half a turn, close to where the arc ends. The shift moves the jump to a
    // quarter turn back, opposite the arc's middle.
    if (angle < -PI / 2)
        angle += 2 * PI;
    a = toChannelRange(255 * (angle - ALPHA_START_RAD) / (ALPHA_END_RAD - ALPHA_START_RAD));
    // The other parts are drawn without the opacity, so turning the mark is enough.
    _turnOpacityMark();
    _notify();
}

void HSVColorSelector::_onRemovedStage() {
    // A drag under way ends without a callback; its handlers belong to the stage being left.
    _stageMove.reset();
    _stageUp.reset();
    _drag = Drag::NONE;
    Interface::_onRemovedStage();
}

void HSVColorSelector::dispose() {
    // These handlers capture this, so they go before the base class is disposed.
    _hueAreaDown.reset();
    _hueMarkDown.reset();
    _triangleDown.reset();
    _opacityArcDown.reset();
    _stageMove.reset();
    _stageUp.reset();
    Interface::dispose();
}

// --- typed colour codes

QString HSVColorSelector::colorCodeText() const {
    // Small values have fewer digits: blue, 0x0000FF, comes out as FF and needs filling up to
    // 0000FF.
    return QStringLiteral("#") + StringUtils::align(QString::number(getColorToRGB() & 0xFFFFFF, 16).toUpper(),
                                                    QStringLiteral("0"), 6);
}

std::uint32_t HSVColorSelector::colorFromTypedCode(const QString& text) {
    QStringView rest(text);
    if (rest.startsWith(u'#'))
        rest = rest.mid(1);
    qsizetype start = 0;
    while (start < rest.size() && rest[start].isSpace())
        ++start;
    qsizetype end = start;
    while (end < rest.size() && isHexDigit(rest[end]))
        ++end;
    // Takes the leading run of hex digits, so 12G4 reads as 12. Of more than six digits the last
    // six count, which drops an opacity pair in front: FF112233 reads as 112233.
    QStringView digits = rest.mid(start, end - start);
    if (digits.size() > 6)
        digits = digits.right(6);
    // Short codes are plain numbers, not doubled digits: FFF gives 0x000FFF. Text without a
    // leading digit gives black.
    const std::uint32_t rgb = digits.isEmpty() ? 0 : digits.toUInt(nullptr, 16);
    return 0xFF000000u | rgb;
}

void HSVColorSelector::requestColorCodeInput() {
    const std::shared_ptr<platform::Stage> onStage = stage();
    // The dialog needs a stage to live on, so without one the request does nothing.
    if (!onStage)
        return;
    const auto dialog = Dialog::requestTextInput(
        onStage, Localizer::from(QStringLiteral("INPUT_RGB_COLOR_CODE")), colorCodeText());
    // The dialog lives on the stage and may outlast the selector.
    const std::weak_ptr<HSVColorSelector> self =
        std::static_pointer_cast<HSVColorSelector>(shared_from_this());
    dialog->onInput = [self](Dialog&, const QVariant& typed) {
        // A typed colour is always opaque.
        if (const auto selector = self.lock())
            selector->setColorFromRGB(colorFromTypedCode(typed.toString()));
    };
    dialog->onChencel = [](Dialog& cancelled) { cancelled.doBreak(); };
}

} // namespace vorel
