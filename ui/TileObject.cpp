// SPDX-License-Identifier: MIT
#include "ui/TileObject.h"

#include "platform/display/TouchEvent.h"
#include "platform/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorel {

namespace {

using Node = platform::DisplayObject;
using platform::Easing;
using platform::Tween;
using platform::TweenStep;
using platform::TweenValue;
using Property = platform::TweenProperty<Node>;

// Draws a tile as layered vector shapes and answers pointer input with timed tweens of the
// container's rotation and depth. Touch and mouse share the press and release motions, while a
// middle click plays the flip. Each handler also calls its Interactive3D counterpart, so the base
// behaviour stays in force. The properties defined first tell the tweens how to read and write
// each animated value.
const Property ROTATION_X{"rotationX", [](const Node& n) { return n.rotationX(); },
                          [](Node& n, double v) { n.setRotationX(v); }};
const Property ROTATION_Y{"rotationY", [](const Node& n) { return n.rotationY(); },
                          [](Node& n, double v) { n.setRotationY(v); }};
const Property ROTATION_Z{"rotationZ", [](const Node& n) { return n.rotationZ(); },
                          [](Node& n, double v) { n.setRotationZ(v); }};
const Property DEPTH{"z", [](const Node& n) { return n.z(); }, [](Node& n, double v) { n.setZ(v); }};

constexpr double PRESS_SECONDS = 0.08;
constexpr double RELEASE_SECONDS = 0.1;
constexpr double FLIP_OUT_SECONDS = 0.2;
constexpr double FLIP_IN_SECONDS = 0.5;

} // namespace

TileObject::TileObject() : _tileBackgroundSprite(std::make_shared<platform::Sprite>()) {
    _tileBackgroundSprite->setMouseEnabled(false);
    _content->addChild(_tileBackgroundSprite);
    setMouseChildren(false);
}

// Paints back to front, so the highlights and the gloss lie over the body; clearing first keeps
// repeated updates from piling up shapes.
void TileObject::update() {
    Interactive3D::update();
    const double w = interfaceWidth;
    const double h = interfaceHeight;
    platform::Graphics& g = _tileBackgroundSprite->graphics();
    g.clear();

    g.lineStyle(tileLineSize, tileLineColor & 0xFFFFFFu, tileLineAlpha);
    g.beginFill(tileColor & 0xFFFFFFu, tileAlpha);
    g.drawRect(0, 0, w, h);
    g.endFill();
    g.lineStyle();

    // Top highlight.
    g.beginFill(0xFFFFFF, 0.8);
    g.drawRect(1, 1, w - 2, 1);
    g.endFill();

    // The gloss over the upper half, ending in a soft downward bulge.
    g.beginGradientFill(platform::GradientType::LINEAR, {0xFFFFFF, 0xFFFFFF}, {0.4, 0.15}, {0, 255},
                        platform::Graphics::createGradientBox(w, h / 2, std::numbers::pi / 2, 0, 0));
    g.moveTo(1, 2);
    g.lineTo(w - 1, 2);
    g.lineTo(w - 1, h / 2);
    // Each curve takes a control point, then an end point. On a 90 by 90 tile the gloss edge dips
    // from y 45 at the right side to y 60 in the middle and climbs back to 45 at the left.
    g.curveTo(w / 1.5, h / 1.5, w / 2, h / 1.5);
    g.curveTo(w / 3, h / 1.5, 1, h / 2);
    g.endFill();

    // Bottom highlight.
    g.beginFill(0xFFFFFF, 0.3);
    g.drawRect(1, h - 1, w - 1, 1);
    g.endFill();
}

// The direction from the press point to the centre splits the tilt between the two axes, and rx
// and ry weaken it near the centre, reaching full strength a third of the size away. On a 90 by 90
// tile, a press at (30, 45) has dx 15 and angle 0, so rx is 0.5 and the tile turns 10 degrees
// about Y and none about X.
void TileObject::_pressMotion(double px, double py) {
    const double w = interfaceWidth;
    const double h = interfaceHeight;
    const double dx = w / 2 - px;
    const double dy = h / 2 - py;
    // At the exact centre atan2(0, 0) gives 0 and both factors are 0, so the tile sinks without
    // tilting.
    const double angle = std::atan2(dy, dx);
    // A tile without width or height has no side to tip.
    const double rx = w > 0 ? std::min(1.0, std::abs(dx) / (w / 3)) : 0;
    const double ry = h > 0 ? std::min(1.0, std::abs(dy) / (h / 3)) : 0;
    Tween::to<Node>(_container3D, PRESS_SECONDS,
                    {TweenValue<Node>{ROTATION_X, -std::sin(angle) * PRESS_TILT * ry},
                     TweenValue<Node>{ROTATION_Y, std::cos(angle) * PRESS_TILT * rx},
                     TweenValue<Node>{DEPTH, PRESS_DEPTH}},
                    Easing::QuartOut);
}

// Resets the three values a press sets; the flip brings ROTATION_Z back by itself.
void TileObject::_releaseMotion() {
    Tween::to<Node>(
        _container3D, RELEASE_SECONDS,
        {TweenValue<Node>{ROTATION_X, 0}, TweenValue<Node>{ROTATION_Y, 0}, TweenValue<Node>{DEPTH, 0}},
        Easing::QuartOut);
}

void TileObject::_flipMotion() {
    // Edge-on away from the viewer, over to the other edge at once, and back to rest.
    std::vector<TweenStep<Node>> steps;
    steps.push_back(
        {FLIP_OUT_SECONDS,
         {TweenValue<Node>{ROTATION_X, 90}, TweenValue<Node>{DEPTH, 400}, TweenValue<Node>{ROTATION_Z, -20}},
         Easing::ExpoIn});
    // The zero-length step jumps from 90 to -90 while the tile is edge-on, which hides the change.
    // Depth and Z rotation repeat the previous end values so that they do not jump as well.
    steps.push_back({0,
                     {TweenValue<Node>{ROTATION_X, -90}, TweenValue<Node>{DEPTH, 400},
                      TweenValue<Node>{ROTATION_Z, -20}}});
    steps.push_back(
        {FLIP_IN_SECONDS,
         {TweenValue<Node>{ROTATION_X, 0}, TweenValue<Node>{DEPTH, 0}, TweenValue<Node>{ROTATION_Z, 0}},
         Easing::ExpoOut});
    Tween::sequence<Node>(_container3D, std::move(steps));
}

void TileObject::_onTouchBegin(platform::TouchEvent& event) {
    // The touch event carries a stage point, while _pressMotion measures from the tile's own
    // origin.
    const QPointF local = globalToLocal(event.stagePoint());
    _pressMotion(local.x(), local.y());
    Interactive3D::_onTouchBegin(event);
}

void TileObject::_onTouchEnd(platform::TouchEvent& event) {
    _releaseMotion();
    Interactive3D::_onTouchEnd(event);
}

void TileObject::_onMouseDown(QPointF local) {
    Interactive3D::_onMouseDown(local);
    _pressMotion(local.x(), local.y());
}

void TileObject::_onMouseUp() {
    Interactive3D::_onMouseUp();
    _releaseMotion();
}

void TileObject::_onMouseMiddleClick() {
    Interactive3D::_onMouseMiddleClick();
    _flipMotion();
}

} // namespace vorel
