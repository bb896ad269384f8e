// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Sprite.h"

#include <QImage>

#include <memory>

namespace vorel::platform {
class Bitmap;
class Shape;
} // namespace vorel::platform

namespace vorel {

// Shows video: the newest frame handed to it, fitted into its box with its aspect ratio kept, on
// black. Frames arrive already on the UI thread; each one replaces the last, so a slow display
// skips frames instead of queueing them.
class VideoView : public platform::Sprite {
public:
    VideoView(double width, double height);
    ~VideoView() override;

    double viewWidth() const { return _width; }
    double viewHeight() const { return _height; }
    void setSize(double width, double height);

    void showFrame(const QImage& frame);
    // Back to black, with no frame.
    void clear();
    bool hasFrame() const;
    // Frames shown since creation or the last clear.
    qint64 framesShown() const { return _framesShown; }

private:
    void _layout();

    double _width;
    double _height;
    std::shared_ptr<platform::Shape> _background;
    std::shared_ptr<platform::Bitmap> _picture;
    qint64 _framesShown = 0;
};

} // namespace vorel
