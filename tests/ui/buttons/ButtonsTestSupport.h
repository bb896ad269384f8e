// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/DisplayObject.h"
#include "ui/BaseButton.h"

#include <QImage>
#include <QRgb>
#include <QString>

#include <string>
#include <vector>

namespace vorel::test {

// The tree drawn into a transparent image (device pixel ratio `scale`), saved under the artifacts
// folder when a name is given so a person can look at it.
QImage renderToImage(const platform::DisplayObject& root, int width, int height,
                     const QString& artifactName = {}, double scale = 1);

// The pixel, un-premultiplied, as 0xAARRGGBB.
QRgb pixelAt(const QImage& image, int x, int y);
// Whether every channel is within tolerance.
bool near(QRgb actual, QRgb expected, int tolerance = 6);

// Writes every pointer callback of an element into one list, in the order they come.
struct CallbackLog {
    std::vector<std::string> entries;

    void watch(Interactive& element);
    void watch(BaseButton& button);
    std::vector<std::string> take() { return std::exchange(entries, {}); }
};

// A button of any kind that tells which of its skins shows.
template <class Button> struct SkinProbe : Button {
    std::string shownSkin() const {
        if (!this->_currentlyButtonSprite)
            return "none";
        if (this->_currentlyButtonSprite == this->_buttonActive)
            return "normal";
        if (this->_currentlyButtonSprite == this->_buttonOver)
            return "hover";
        if (this->_currentlyButtonSprite == this->_buttonPress)
            return "pressed";
        return "other";
    }
    // Whether the shown skin is a child of the looks layer exactly once, behind the caption.
    bool skinBehindCaption() const {
        const auto& layer = *this->_interfaceLayer;
        const int skin =
            this->_currentlyButtonSprite ? layer.getChildIndex(*this->_currentlyButtonSprite) : -1;
        return layer.getChildIndex(*this->label) == layer.numChildren() - 1 &&
               (!this->_currentlyButtonSprite || skin == 0);
    }
};

} // namespace vorel::test
