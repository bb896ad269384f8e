// SPDX-License-Identifier: MIT
#pragma once

#include "platform/text/TextFormat.h"

#include <QString>

#include <vector>

namespace vorel::platform {

// A stretch of text in one format. "\n" in `text` ends a paragraph.
struct RichTextRun {
    QString text;
    TextFormat format;

    bool operator==(const RichTextRun&) const = default;
};

// The rich-text subset of text fields: <font color size face>, <b>, <i>, <u>, <a href target>, <br>,
// <p align> and <textformat leading leftmargin rightmargin indent>, with character and numeric
// entity references. Other tags are dropped and their text kept. Rich text arrives from other people
// (chat lines), so parsing is linear, tolerates any markup and keeps sizes and nesting bounded.
class RichText {
public:
    // Runs of `html`, each format being `base` with the markup's changes applied.
    static std::vector<RichTextRun> parse(const QString& html, const TextFormat& base);
    // Rich text that parses back to `runs`.
    static QString write(const std::vector<RichTextRun>& runs);
    // `text` with "&", "<", ">", quotes and carriage returns made entity references.
    static QString escape(const QString& text);

    // Font sizes outside this range are held at its ends, so no markup makes a field lay out text
    // thousands of pixels high.
    static constexpr double MIN_FONT_SIZE = 1;
    static constexpr double MAX_FONT_SIZE = 512;
    // Tags nested deeper than this are ignored (their text still shows).
    static constexpr int MAX_NESTING = 64;
};

} // namespace vorel::platform
