// SPDX-License-Identifier: MIT
#pragma once

#include "ui/Interface.h"

#include <QPointF>

#include <memory>

namespace vorel::platform {
class Shape;
}

namespace vorel {

class Interactive;
class Label;

// A window of the toolkit: a title bar that moves it, a content area below it and a corner handle
// that resizes it. Its artwork is drawn at the size it is shown, so it stays crisp when the
// window is stretched or scaled.
class UIWindow : public Interface {
public:
    // The title bar's height, where the content area begins.
    static constexpr double CONTENT_Y = 25;
    static constexpr quint32 MIN_WIDTH = 100;
    static constexpr quint32 MIN_HEIGHT = 50;
    static constexpr double RESIZE_HANDLE_SIZE = 14;

    UIWindow();
    ~UIWindow() override;

    const std::shared_ptr<Label> titleLabel;

    void update() override;
    void dispose() override;

protected:
    // Holds the content of derived windows, at the top left of the content area, above its
    // artwork and below the title bar and the handle.
    const std::shared_ptr<platform::Sprite> _contentLayer;

private:
    void _onTitlePress();
    void _onTitleMove();
    void _onResizeMove();
    QPointF _pointerInParent() const;

    std::shared_ptr<platform::Shape> _contentArt;
    std::shared_ptr<Interactive> _titleBar;
    std::shared_ptr<platform::Shape> _titleArt;
    std::shared_ptr<Interactive> _resizeHandle;
    QPointF _pressWindowPosition;
    QPointF _pressPointer;
};

} // namespace vorel
