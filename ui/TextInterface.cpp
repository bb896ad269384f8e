// SPDX-License-Identifier: MIT
#include "ui/TextInterface.h"

#include "ui/ControlSkin.h"

namespace vorel {

// Gives text elements their default format: an empty fontName selects the monospace family, and
// the constructor passes the resulting format to a new text field child.
QString TextInterface::defaultFontName() {
    return fontName.isEmpty() ? platform::TextFormat::monospaceFamily() : fontName;
}

TextInterface::TextInterface()
    : textFormat(defaultFontName(), fontSize, ControlSkin::TEXT),
      textField(std::make_shared<platform::TextField>()) {
    textField->setDefaultTextFormat(textFormat);
    addChild(textField);
}

} // namespace vorel
