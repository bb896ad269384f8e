// SPDX-License-Identifier: MIT
#include "peer/UIWindow.h"

#include "platform/display/Container.h"
#include "platform/display/Shape.h"
#include "platform/text/TextField.h"
#include "ui/Interactive.h"
#include "ui/Label.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorel {

namespace {

// Draws a window with a title bar, a translucent content area and a corner grip, and lets the
// pointer drag and resize it. A press on the title bar records where the window and the pointer
// were, and later moves are measured from there. Resizing changes interfaceWidth and
// interfaceHeight and calls update(), which lays out and redraws all parts from these two values.
constexpr quint32 TITLE_TOP = 0x4A5A70;
constexpr quint32 TITLE_BOTTOM = 0x2E3A4B;
constexpr quint32 TITLE_TEXT = 0xF2F5F9;
constexpr quint32 CONTENT_FILL = 0x161B22;
constexpr double CONTENT_ALPHA = 0.85;
constexpr quint32 FRAME_EDGE = 0x0B0E12;
constexpr quint32 GRIP = 0xA9B6C6;
constexpr quint32 TITLE_HIGHLIGHT = 0x8C9BB0;

void drawTitleBar(platform::Graphics& graphics, double width) {
    graphics.clear();
    // The quarter turn makes the gradient run from top to bottom instead of from left to right.
    graphics.beginGradientFill(
        platform::GradientType::LINEAR, {TITLE_TOP, TITLE_BOTTOM}, {1, 1}, {0, 255},
        platform::Graphics::createGradientBox(width, UIWindow::CONTENT_Y, std::numbers::pi / 2));
    graphics.drawRect(0, 0, width, UIWindow::CONTENT_Y);
    graphics.endFill();
    // A light top edge, so the bar reads as raised over a dark canvas.
    graphics.beginFill(TITLE_HIGHLIGHT, 0.6);
    graphics.drawRect(0, 0, width, 1);
    graphics.endFill();
}

} // namespace

UIWindow::UIWindow()
    : titleLabel(std::make_shared<Label>()), _contentLayer(std::make_shared<platform::Sprite>()),
      _contentArt(std::make_shared<platform::Shape>()), _titleBar(std::make_shared<Interactive>()),
      _titleArt(std::make_shared<platform::Shape>()), _resizeHandle(std::make_shared<Interactive>()) {
    // Later children lie on top, so the title bar and the resize handle stay reachable above
    // whatever the content layer holds.
    addChild(_contentArt);
    _contentLayer->setY(CONTENT_Y);
    addChild(_contentLayer);
    addChild(_titleBar);
    addChild(_resizeHandle);
    // Index 0 puts the painted bar beneath the label.
    _titleBar->addChildAt(_titleArt, 0);
    _titleBar->addChild(titleLabel);
    titleLabel->textFormat.color = TITLE_TEXT;
    titleLabel->textField->setDefaultTextFormat(titleLabel->textFormat);

    _titleBar->useMouseMove = true;
    _titleBar->onPress = [this] { _onTitlePress(); };
    _titleBar->onMouseMove = [this] { _onTitleMove(); };
    _resizeHandle->useMouseMove = true;
    // A press already resizes, so the corner jumps to the pointer before any movement.
    _resizeHandle->onPress = [this] { _onResizeMove(); };
    _resizeHandle->onMouseMove = [this] { _onResizeMove(); };
    _resizeHandle->interfaceWidth = quint32(RESIZE_HANDLE_SIZE);
    _resizeHandle->interfaceHeight = quint32(RESIZE_HANDLE_SIZE);
}

UIWindow::~UIWindow() = default;

void UIWindow::update() {
    Interface::update();
    const double width = interfaceWidth;
    const double height = interfaceHeight;

    drawTitleBar(_titleArt->graphics(), width);
    _titleBar->interfaceWidth = interfaceWidth;
    _titleBar->interfaceHeight = quint32(CONTENT_Y);
    _titleBar->update();
    titleLabel->interfaceWidth = interfaceWidth;
    titleLabel->interfaceHeight = quint32(CONTENT_Y);
    titleLabel->update();

    platform::Graphics& content = _contentArt->graphics();
    content.clear();
    // A window lower than its title bar gets an empty content area, not a negative height.
    const double contentHeight = std::max(0.0, height - CONTENT_Y);
    content.beginFill(FRAME_EDGE, CONTENT_ALPHA);
    content.drawRect(0, CONTENT_Y, width, contentHeight);
    content.endFill();
    content.beginFill(CONTENT_FILL, CONTENT_ALPHA);
    // The inset of one unit at the left, right and bottom leaves the edge colour visible as a
    // frame. Both layers are translucent, so together they cover 0.85 + 0.15 * 0.85 = 0.9775 of
    // what lies behind.
    content.drawRect(1, CONTENT_Y, std::max(0.0, width - 2), std::max(0.0, contentHeight - 1));
    content.endFill();

    // Three diagonal grip lines in the corner, the usual sign of a handle that resizes.
    _resizeHandle->setPosition(width - RESIZE_HANDLE_SIZE, height - RESIZE_HANDLE_SIZE);
    _resizeHandle->update();
    platform::Graphics& grip = _resizeHandle->graphics();
    grip.clear();
    for (int line = 1; line <= 3; ++line) {
        // The lines start 4, 8 and 12 units in from the far side, so each is longer than the one
        // before.
        const double inset = RESIZE_HANDLE_SIZE - line * 4;
        grip.lineStyle(1.5, GRIP, 0.9);
        grip.moveTo(inset, RESIZE_HANDLE_SIZE - 2);
        grip.lineTo(RESIZE_HANDLE_SIZE - 2, inset);
    }
    grip.lineStyle();
}

void UIWindow::dispose() {
    // The handlers hold a bare this, and the two controls are shared objects that could outlive
    // the window, so they are cut off before the base class cleans up.
    _titleBar->onPress = nullptr;
    _titleBar->onMouseMove = nullptr;
    _resizeHandle->onPress = nullptr;
    _resizeHandle->onMouseMove = nullptr;
    Interface::dispose();
}

QPointF UIWindow::_pointerInParent() const {
    const std::shared_ptr<platform::Container> container = parent();
    // The window's own coordinates move along with it during a drag, which would distort the
    // measured distance; the parent's stay still.
    return container ? container->mousePosition() : mousePosition();
}

void UIWindow::_onTitlePress() {
    _pressWindowPosition = QPointF(x(), y());
    _pressPointer = _pointerInParent();
}

void UIWindow::_onTitleMove() {
    // Measured from the press, not from the last move: a window at (100, 50) pressed at (120, 60)
    // lands at (130, 80) when the pointer reaches (150, 90). Hitting the left or top limit
    // therefore does not shift the grab point.
    const QPointF moved = _pressWindowPosition + (_pointerInParent() - _pressPointer);
    setPosition(std::max(0.0, moved.x()), std::max(0.0, moved.y()));
}

void UIWindow::_onResizeMove() {
    // The window's origin is its top left corner, so the pointer's local position is directly the
    // wanted size, held at or above the minimum.
    const QPointF pointer = mousePosition();
    interfaceWidth = std::max(MIN_WIDTH, toLogicalSize(pointer.x()));
    interfaceHeight = std::max(MIN_HEIGHT, toLogicalSize(pointer.y()));
    update();
}

} // namespace vorel
