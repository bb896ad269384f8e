// SPDX-License-Identifier: MIT
#include "tests/ui/buttons/ButtonsTestSupport.h"

#include "platform/render/Renderer.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>

namespace vorel::test {

// Renders display trees for the tests, compares the resulting pixels and logs the callbacks of
// interactive elements. An image from renderToImage is read through pixelAt, and near judges the
// value found there. CallbackLog::watch fills an element's callback slots so that a call appends a
// short name to entries, which take() hands over and empties.
QImage renderToImage(const platform::DisplayObject& root, int width, int height, const QString& artifactName,
                     double scale) {
    // Image coordinates are device pixels: at scale 2, the stage point (410, 40) is read at (820,
    // 80).
    QImage image(qRound(width * scale), qRound(height * scale), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory.
    image.fill(Qt::transparent);
    platform::RenderOptions options;
    options.transform = QTransform::fromScale(scale, scale) * root.transform();
    platform::Renderer::render(root, image, options);
    if (!artifactName.isEmpty())
        image.save(artifactPath(artifactName));
    return image;
}

QRgb pixelAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y).rgba();
}

bool near(QRgb actual, QRgb expected, int tolerance) {
    // Alpha counts too, and the limit is inclusive: a difference of 6 passes, 7 fails.
    return std::abs(qAlpha(actual) - qAlpha(expected)) <= tolerance &&
           std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

void CallbackLog::watch(Interactive& element) {
    // The handlers keep this log's address, so it must stay in place while they can run.
    const auto record = [this](const char* name) { return [this, name] { entries.emplace_back(name); }; };
    element.onClick = record("click");
    element.onPress = record("press");
    element.onRelease = record("release");
    element.onReleaseOutside = record("releaseOutside");
    element.onMouseOver = record("over");
    element.onMouseOut = record("out");
    element.onMouseMove = record("move");
    element.onMiddleMouseDown = record("middle");
}

void CallbackLog::watch(BaseButton& button) {
    // The cast selects the Interactive overload; without it this method would call itself forever.
    watch(static_cast<Interactive&>(button));
    const auto record = [this](const char* name) { return [this, name] { entries.emplace_back(name); }; };
    button.onTurnOnSelected = record("on");
    button.onTurnOffSelected = record("off");
    button.onFocusIn = record("focusIn");
    button.onFocusOut = record("focusOut");
    button.onKeyDown = record("keyDown");
    button.onKeyUp = record("keyUp");
}

} // namespace vorel::test
