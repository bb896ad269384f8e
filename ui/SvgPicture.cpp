// SPDX-License-Identifier: MIT
#include "ui/SvgPicture.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <mutex>

// The resources of a static library are registered by hand, outside any namespace.
static void registerControlResources() {
    Q_INIT_RESOURCE(controls);
}

namespace vorel {

// One parsed drawing shared by every picture of it. Banded rendering paints from worker threads,
// and the parsed drawing is not safe for concurrent use, so painting takes turns.
struct SvgPicture::Drawing {
    explicit Drawing(const QString& path) : renderer(path) {}
    QSvgRenderer renderer;
    std::mutex painting;
};

SvgPicture::SvgPicture(const QString& resourcePath) {
    static std::once_flag registered;
    std::call_once(registered, registerControlResources);
    static QHash<QString, std::weak_ptr<Drawing>> loaded;
    _drawing = loaded.value(resourcePath).lock();
    if (!_drawing) {
        _drawing = std::make_shared<Drawing>(resourcePath);
        loaded.insert(resourcePath, _drawing);
    }
}

SvgPicture::~SvgPicture() = default;

QSizeF SvgPicture::designSize() const {
    return _drawing->renderer.isValid() ? QSizeF(_drawing->renderer.defaultSize()) : QSizeF();
}

void SvgPicture::_paintContent(QPainter& painter) const {
    const std::lock_guard lock(_drawing->painting);
    if (_drawing->renderer.isValid())
        _drawing->renderer.render(&painter, _contentBounds());
}

QRectF SvgPicture::_contentBounds() const {
    return {QPointF(0, 0), designSize()};
}

} // namespace vorel
