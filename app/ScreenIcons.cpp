// SPDX-License-Identifier: MIT
#include "app/ScreenIcons.h"

#include "platform/display/Shape.h"

#include <cmath>
#include <numbers>

namespace vorel {

namespace {

// Draws each button picture as line art into a fresh vector shape. The public methods all start
// from icon(), which lays down the invisible frame and leaves a dark outline pen set, then add
// their own strokes in box coordinates and hand the shape to the caller. arrowHead and
// circularArrow append to the drawing they are given. Nothing is kept between calls, so two calls
// for the same icon give two independent shapes.
constexpr unsigned INK = 0x333333;
constexpr double LINE = 3.5;

// An empty icon with its 40 x 40 box kept by an invisible frame, so every icon is fitted into its
// button at the same scale whatever it draws.
std::shared_ptr<platform::Shape> icon() {
    auto shape = std::make_shared<platform::Shape>();
    platform::Graphics& g = shape->graphics();
    g.beginFill(0xFFFFFF, 0);
    g.drawRect(0, 0, ScreenIcons::SIZE, ScreenIcons::SIZE);
    g.endFill();
    // Set after the frame, which would otherwise be outlined too. The pen stays in force for
    // whatever the caller draws next.
    g.lineStyle(LINE, INK);
    return shape;
}

// Draws an open head: two barbs of 9 units that meet at the tip, each 36 degrees off the shaft.
// The towards point lies behind the tip on the shaft, and only its direction counts, not its
// distance. For back(), tip (8, 20) and towards (32, 20) give angle 0 and barbs ending near (15.3,
// 14.7) and (15.3, 25.3).
void arrowHead(platform::Graphics& g, double tipX, double tipY, double towardsX, double towardsY) {
    const double angle = std::atan2(towardsY - tipY, towardsX - tipX);
    const double spread = std::numbers::pi / 5;
    const double length = 9;
    g.moveTo(tipX + length * std::cos(angle - spread), tipY + length * std::sin(angle - spread));
    g.lineTo(tipX, tipY);
    g.lineTo(tipX + length * std::cos(angle + spread), tipY + length * std::sin(angle + spread));
}

// Three quarters of a circle about (20, 20) with an arrow head at its end.
void circularArrow(platform::Graphics& g, double radius, bool clockwise) {
    const int steps = 24;
    const double start = -std::numbers::pi / 2;
    // The y axis points down, so a growing angle turns clockwise and the start at -90 degrees is
    // the top. Clockwise, the arc runs to 180 degrees and ends at the left; otherwise it ends at
    // the right.
    const double sweep = (clockwise ? 1 : -1) * 1.5 * std::numbers::pi;
    // Both ends are included: 25 points make 24 chords of 11.25 degrees each.
    for (int i = 0; i <= steps; ++i) {
        const double a = start + sweep * i / steps;
        const double x = 20 + radius * std::cos(a);
        const double y = 20 + radius * std::sin(a);
        if (i == 0)
            g.moveTo(x, y);
        else
            g.lineTo(x, y);
    }
    const double endAngle = start + sweep;
    const double tipX = 20 + radius * std::cos(endAngle);
    const double tipY = 20 + radius * std::sin(endAngle);
    // The head points along the circle's direction at its end.
    const double back = endAngle - (clockwise ? 0.5 : -0.5);
    // The shaft point is half a radian back along the arc. Clockwise with radius 13, the tip is
    // (7, 20) and that point is about (8.6, 26.2), so the head points up.
    arrowHead(g, tipX, tipY, 20 + radius * std::cos(back), 20 + radius * std::sin(back));
}

} // namespace

std::shared_ptr<platform::Shape> ScreenIcons::back() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    g.moveTo(32, 20);
    // The shaft ends one unit behind the tip at x = 8.
    g.lineTo(9, 20);
    arrowHead(g, 8, 20, 32, 20);
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::reload() {
    auto shape = icon();
    circularArrow(shape->graphics(), 13, true);
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::undo() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    g.moveTo(10, 16);
    g.lineTo(26, 16);
    // Two quarter turns with their control points on the corners make the bend at the right. The
    // head goes on the start of this path, not its end.
    g.curveTo(34, 16, 34, 24);
    g.curveTo(34, 32, 26, 32);
    g.lineTo(16, 32);
    arrowHead(g, 9, 16, 26, 16);
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::fullUndo() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    // Two stacked undo arrows: everything of one's own goes back.
    for (double dy : {0.0, 12.0}) {
        g.moveTo(12, 10 + dy);
        g.lineTo(26, 10 + dy);
        g.curveTo(32, 10 + dy, 32, 15 + dy);
        // The path stops after the bend, without the lower leg that undo() has. The second pass
        // covers y 22 to 32.
        g.curveTo(32, 20 + dy, 26, 20 + dy);
        arrowHead(g, 9, 10 + dy, 26, 10 + dy);
    }
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::fitToView() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    // Four corners of a frame pointing outwards.
    const double a = 6, b = 34, c = 14;
    // Each corner is its own three-point path with arms of 8 units: 6 to 14 on the near sides, 26
    // to 34 on the far ones.
    g.moveTo(a, c), g.lineTo(a, a), g.lineTo(c, a);
    g.moveTo(b - 8, a), g.lineTo(b, a), g.lineTo(b, c);
    g.moveTo(b, b - 8), g.lineTo(b, b), g.lineTo(b - 8, b);
    g.moveTo(c, b), g.lineTo(a, b), g.lineTo(a, b - 8);
    g.drawRect(14, 16, 12, 8);
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::screenshot() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    g.drawRoundRect(5, 12, 30, 22, 6);
    g.drawCircle(20, 23, 6);
    // Starts and ends on the body's top edge at y = 12, so the open path looks closed.
    g.moveTo(14, 12), g.lineTo(16, 7), g.lineTo(24, 7), g.lineTo(26, 12);
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::userList() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    g.drawCircle(20, 13, 6);
    g.moveTo(8, 34);
    // The two curves meet level at (20, 22), three units below the head's circle, which ends at y
    // = 19.
    g.curveTo(8, 22, 20, 22);
    g.curveTo(32, 22, 32, 34);
    g.lineTo(8, 34);
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::nameCursor() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    // A pointer with a name tag beside it.
    g.moveTo(8, 6), g.lineTo(8, 28), g.lineTo(14, 22), g.lineTo(20, 22), g.lineTo(8, 6);
    g.drawRoundRect(20, 26, 16, 9, 4);
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::chat() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    g.drawRoundRect(5, 7, 30, 20, 8);
    g.moveTo(12, 27), g.lineTo(10, 35), g.lineTo(19, 27);
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::exit() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    // A door with an arrow leaving it.
    g.moveTo(22, 8), g.lineTo(8, 8), g.lineTo(8, 32), g.lineTo(22, 32);
    g.moveTo(16, 20), g.lineTo(33, 20);
    arrowHead(g, 34, 20, 16, 20);
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::play() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    // The pen from icon() is still set, so the shape is outlined as well as filled.
    g.beginFill(INK);
    g.moveTo(13, 9), g.lineTo(31, 20), g.lineTo(13, 31), g.lineTo(13, 9);
    g.endFill();
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::pause() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    g.beginFill(INK);
    g.drawRect(11, 9, 6, 22);
    g.drawRect(23, 9, 6, 22);
    g.endFill();
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::pencil() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    g.moveTo(8, 32), g.lineTo(10, 24), g.lineTo(27, 7), g.lineTo(33, 13), g.lineTo(16, 30), g.lineTo(8, 32);
    // Both ends lie on the long sides of the shaft, so the band crosses it exactly.
    g.moveTo(23, 11), g.lineTo(29, 17);
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::fill() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    // A tipped bucket with a drop.
    g.moveTo(8, 18), g.lineTo(20, 6), g.lineTo(32, 18), g.lineTo(20, 30), g.lineTo(8, 18);
    // Turns the pen off, so the drop keeps its radius of 3.5 instead of growing by an outline.
    g.lineStyle();
    g.beginFill(INK);
    g.drawCircle(33, 29, 3.5);
    g.endFill();
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::eraser() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    g.moveTo(6, 26), g.lineTo(22, 10), g.lineTo(34, 22), g.lineTo(22, 34), g.lineTo(14, 34), g.lineTo(6, 26);
    g.moveTo(12, 20), g.lineTo(26, 34);
    return shape;
}

std::shared_ptr<platform::Shape> ScreenIcons::colourPicker() {
    auto shape = icon();
    platform::Graphics& g = shape->graphics();
    // A dropper: bulb at the top right, tip at the bottom left.
    g.drawCircle(29, 11, 5);
    // Bulb centre, shaft and tip all lie on the diagonal x + y = 40; the crossbar below is centred
    // on it at a right angle.
    g.moveTo(25, 15), g.lineTo(10, 30), g.lineTo(7, 33);
    g.moveTo(21, 12), g.lineTo(28, 19);
    return shape;
}

} // namespace vorel
