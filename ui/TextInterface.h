// SPDX-License-Identifier: MIT
#pragma once

#include "platform/text/TextField.h"
#include "platform/text/TextFormat.h"
#include "ui/Interface.h"

#include <memory>

namespace vorel {

// The base of every element that shows text: it owns one text field (its child) and the
// toolkit-wide default font, read when each element is created.
class TextInterface : public Interface {
public:
    static inline bool embedFonts = false;
    static inline double fontSize = 14;
    // Empty: the system's monospace family.
    static inline QString fontName;

    TextInterface();

    // The element's default character format: the toolkit font in 0x282828.
    platform::TextFormat textFormat;
    const std::shared_ptr<platform::TextField> textField;

    // The shown text, set as plain text (no relayout).
    QString text() const { return textField->text(); }
    void setText(const QString& text) { textField->setText(text); }

    // The font family new elements use.
    static QString defaultFontName();
};

} // namespace vorel
