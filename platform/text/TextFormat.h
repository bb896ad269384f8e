// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace vorel::platform {

enum class TextFormatAlign { Left, Center, Right, Justify };

// A character and paragraph format. Every property is optional: an unset property leaves the text's
// own value alone when the format is applied, and reads as unset from getTextFormat when the range
// mixes several values.
class TextFormat {
public:
    std::optional<QString> font;
    // Pixels.
    std::optional<double> size;
    // RGB, the low 24 bits.
    std::optional<unsigned> color;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<QString> url;
    std::optional<QString> target;
    std::optional<TextFormatAlign> align;
    // Pixels: extra space between lines, extra space between characters, paragraph margins and the
    // first line's indent.
    std::optional<double> leading;
    std::optional<double> letterSpacing;
    std::optional<double> leftMargin;
    std::optional<double> rightMargin;
    std::optional<double> indent;

    TextFormat() = default;
    TextFormat(QString fontName, double fontSize, unsigned rgb,
               TextFormatAlign alignment = TextFormatAlign::Left)
        : font(std::move(fontName)), size(fontSize), color(rgb), align(alignment) {}

    // Copies every property that `other` sets.
    void mergeFrom(const TextFormat& other);
    // Unsets every property on which this and `other` disagree.
    void intersectWith(const TextFormat& other);

    bool operator==(const TextFormat&) const = default;

    // The family name of the system's sans-serif font, which also covers Japanese.
    static QString sansSerifFamily();
    // The system's monospace family.
    static QString monospaceFamily();
};

} // namespace vorel::platform
