// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/DisplayObject.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <Qt>

namespace vorel::platform {
class Stage;
}

namespace vorel::test {

// Presses and releases a key on a real window that shows the stage, so the stage gets the key
// code the window really sends for it.
void pressKeyInWindow(const std::shared_ptr<platform::Stage>& stage, Qt::Key key,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The tree drawn into a transparent image of that size (device pixel ratio `scale`), also saved
// under the artifacts folder when a name is given, so a person can look at it.
QImage renderToImage(const platform::DisplayObject& root, int width, int height,
                     const QString& artifactName = {}, double scale = 1);

// The box of pixels whose colour differs clearly from `background` (empty when none does).
QRect inkBounds(const QImage& image, QRgb background, const QRect& area = {});

// Whether two opaque-ish colours are within `tolerance` on every channel.
bool near(QRgb actual, QRgb expected, int tolerance = 6);

} // namespace vorel::test
