// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/DisplayObject.h"

#include <QSizeF>
#include <QString>

#include <memory>

namespace vorel {

// A shipped vector picture, painted from its drawing at whatever size and pixel density it is
// shown, so it never blurs. Its own size is the picture's design size; it is stretched through
// its scale like any other picture.
class SvgPicture : public platform::DisplayObject {
public:
    // The down-pointing arrow of the number stepper.
    static inline const QString STEPPER_ARROW = QStringLiteral(":/vorel/ui/controls/stepper-arrow.svg");

    explicit SvgPicture(const QString& resourcePath);
    ~SvgPicture() override;

    // Empty when the resource could not be read.
    QSizeF designSize() const;

    void _paintContent(QPainter& painter) const override;
    QRectF _contentBounds() const override;

private:
    struct Drawing;
    std::shared_ptr<Drawing> _drawing;
};

} // namespace vorel
