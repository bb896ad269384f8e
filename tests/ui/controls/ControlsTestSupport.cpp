// SPDX-License-Identifier: MIT
#include "tests/ui/controls/ControlsTestSupport.h"

#include "platform/host/StageWidget.h"
#include "platform/render/Renderer.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <QTransform>

#include <cstdlib>

namespace vorel::test {

// Gives the control tests real key input and pixel checks. A key is clicked on a temporary window
// around the given stage, and a display tree is painted into an image whose ink is then found by
// comparing each pixel with a background colour. The functions share no state of their own.
void pressKeyInWindow(const std::shared_ptr<platform::Stage>& stage, Qt::Key key,
                      Qt::KeyboardModifiers modifiers) {
    platform::StageWidget window(stage);
    QTest::keyClick(&window, key, modifiers);
}

QImage renderToImage(const platform::DisplayObject& root, int width, int height, const QString& artifactName,
                     double scale) {
    QImage image(static_cast<int>(width * scale), static_cast<int>(height * scale),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so whatever the tree leaves unpainted would be
    // garbage without this.
    image.fill(Qt::transparent);
    platform::RenderOptions options;
    options.transform = QTransform::fromScale(scale, scale);
    platform::Renderer::render(root, image, options);
    if (!artifactName.isEmpty())
        image.save(artifactPath(artifactName));
    return image;
}

bool near(QRgb actual, QRgb expected, int tolerance) {
    return std::abs(qAlpha(actual) - qAlpha(expected)) <= tolerance &&
           std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

QRect inkBounds(const QImage& image, QRgb background, const QRect& area) {
    // A null area means the whole image. Any other is clipped to it, so that pixel() gets no
    // coordinate outside.
    const QRect box = area.isNull() ? image.rect() : area.intersected(image.rect());
    QRect ink;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (!near(image.pixel(x, y), background, 40))
                ink = ink.united(QRect(x, y, 1, 1));
    return ink;
}

} // namespace vorel::test
