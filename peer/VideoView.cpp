// SPDX-License-Identifier: MIT
#include "peer/VideoView.h"

#include "platform/display/Bitmap.h"
#include "platform/display/Shape.h"

#include <algorithm>

namespace vorel {

// Keeps a black rectangle and a bitmap fitted inside it. Construction, a size change and a frame
// of new dimensions go through _layout, which redraws the rectangle, then scales and centers the
// picture. A frame of unchanged dimensions only swaps the image.
VideoView::VideoView(double width, double height)
    : _width(width), _height(height), _background(std::make_shared<platform::Shape>()),
      _picture(std::make_shared<platform::Bitmap>(nullptr, true)) {
    addChild(_background);
    addChild(_picture);
    _layout();
}

VideoView::~VideoView() = default;

void VideoView::setSize(double width, double height) {
    if (width == _width && height == _height)
        return;
    _width = width;
    _height = height;
    _layout();
}

void VideoView::showFrame(const QImage& frame) {
    // A null frame leaves the last picture and the count as they were.
    if (frame.isNull())
        return;
    auto image = std::make_shared<QImage>(frame.format() == QImage::Format_ARGB32_Premultiplied
                                              ? frame
                                              : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Compared before setImage replaces the old image. After clear there is none, so the next
    // frame is laid out again.
    const bool sizeChanged = !_picture->image() || _picture->image()->size() != image->size();
    _picture->setImage(std::move(image));
    ++_framesShown;
    if (sizeChanged)
        _layout();
}

void VideoView::clear() {
    _picture->setImage(nullptr);
    _framesShown = 0;
}

bool VideoView::hasFrame() const {
    return _picture->image() != nullptr;
}

void VideoView::_layout() {
    platform::Graphics& background = _background->graphics();
    background.clear();
    background.beginFill(0x000000);
    background.drawRect(0, 0, std::max(0.0, _width), std::max(0.0, _height));
    background.endFill();

    const std::shared_ptr<QImage>& image = _picture->image();
    if (!image || image->isNull())
        return;
    // The smaller ratio fits both sides: a 1280x720 frame in a 640x480 box gets min(0.5, 0.667) =
    // 0.5 and shows at 640x360, placed at (0, 60). A negative box side gives scale 0.
    const double scale = std::max(0.0, std::min(_width / image->width(), _height / image->height()));
    _picture->setScaleX(scale);
    _picture->setScaleY(scale);
    _picture->setPosition((_width - image->width() * scale) / 2, (_height - image->height() * scale) / 2);
}

} // namespace vorel
