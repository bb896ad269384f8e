// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/DisplayObject.h"

#include <QImage>

#include <memory>

namespace vorel::platform {

// Shows a shared image (ARGB32 premultiplied) at its own size from the origin. Several bitmaps
// may show the same image; whoever draws into it calls imageChanged() on the views.
class Bitmap : public DisplayObject {
public:
    explicit Bitmap(std::shared_ptr<QImage> image = nullptr, bool smoothing = false);

    const std::shared_ptr<QImage>& image() const { return _image; }
    void setImage(std::shared_ptr<QImage> image);
    // The pixels of the image changed (its size may have, too).
    void imageChanged();
    // Filtered when scaled or rotated; nearest pixel otherwise.
    bool smoothing() const { return _smoothing; }
    void setSmoothing(bool value);

    void _paintContent(QPainter& painter) const override;
    QRectF _contentBounds() const override;

private:
    std::shared_ptr<QImage> _image;
    bool _smoothing = false;
};

} // namespace vorel::platform
