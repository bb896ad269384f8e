// SPDX-License-Identifier: MIT
#include "platform/text/TextField.h"

#include "platform/display/Event.h"
#include "platform/display/FocusEvent.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Mouse.h"
#include "platform/display/PointerEvent.h"
#include "platform/display/Stage.h"
#include "platform/display/TextEvent.h"
#include "platform/text/RichText.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorel::platform {

namespace {

// Where a link's target window travels inside the document's character formats.
constexpr int TARGET_PROPERTY = QTextFormat::UserProperty + 1;

// Fill behind the selected characters. _paintContent pairs it with white text, so the two colours
// have to stay readable together.
const QColor SELECTION_BACKGROUND(0x33, 0x66, 0xCC);

// Fills in each property that charFormatOf and blockFormatOf look at, so text inserted with this
// format gets explicit values and nothing is left to the document's own defaults. An empty url or
// target counts as set and means "no link", which differs from an optional without a value.
TextFormat completeDefaultFormat() {
    TextFormat format(TextFormat::sansSerifFamily(), 12, 0x000000, TextFormatAlign::Left);
    format.bold = format.italic = format.underline = false;
    format.url = format.target = QString();
    format.leading = format.letterSpacing = format.leftMargin = format.rightMargin = format.indent = 0.0;
    return format;
}

// Only the properties the format sets, so the result can be merged onto existing text.
QTextCharFormat charFormatOf(const TextFormat& format) {
    QTextCharFormat result;
    // Each optional without a value is skipped here, and a merge then leaves that property of the
    // existing text as it was.
    if (format.font)
        result.setFontFamilies(QStringList{*format.font});
    // The size is first held to the range of RichText and then rounded to whole pixels: 12.5
    // becomes 13, 0 becomes 1 and 2000 becomes 512. Sizes set from code thus obey the same bounds
    // as sizes from markup.
    if (format.size)
        result.setProperty(QTextFormat::FontPixelSize,
                           static_cast<int>(std::lround(
                               std::clamp(*format.size, RichText::MIN_FONT_SIZE, RichText::MAX_FONT_SIZE))));
    if (format.color)
        result.setForeground(QColor::fromRgb(*format.color & 0xFFFFFF));
    if (format.bold)
        result.setFontWeight(*format.bold ? QFont::Bold : QFont::Normal);
    if (format.italic)
        result.setFontItalic(*format.italic);
    if (format.underline)
        result.setFontUnderline(*format.underline);
    // The spacing type has to be set along with the value, because Qt reads letter spacing as a
    // percentage by default. formatOf likewise accepts the value only when the type is absolute.
    if (format.letterSpacing) {
        result.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        result.setFontLetterSpacing(*format.letterSpacing);
    }
    // An empty url clears the anchor flag explicitly, so merging such a format onto linked text
    // removes the link. A url without a value leaves the link alone.
    if (format.url) {
        result.setAnchor(!format.url->isEmpty());
        result.setAnchorHref(*format.url);
    }
    if (format.target)
        result.setProperty(TARGET_PROPERTY, *format.target);
    return result;
}

// The paragraph half of a TextFormat, the counterpart of charFormatOf. Like there, properties
// without a value stay unset, so setTextFormat can merge the result onto paragraphs without
// resetting their other settings.
QTextBlockFormat blockFormatOf(const TextFormat& format) {
    QTextBlockFormat result;
    if (format.align) {
        // Indexed by the numeric value of TextFormatAlign, so the order here must follow the enum.
        // AlignAbsolute keeps left and right literal; without it Qt swaps the two in right-to-left
        // paragraphs.
        static const Qt::Alignment alignments[] = {Qt::AlignLeft | Qt::AlignAbsolute, Qt::AlignHCenter,
                                                   Qt::AlignRight | Qt::AlignAbsolute, Qt::AlignJustify};
        result.setAlignment(alignments[static_cast<int>(*format.align)]);
    }
    // LineDistanceHeight adds the leading as extra space between lines and leaves the height of
    // the text itself to the font. formatOf checks for this same type before reading the value
    // back.
    if (format.leading)
        result.setLineHeight(*format.leading, QTextBlockFormat::LineDistanceHeight);
    if (format.leftMargin)
        result.setLeftMargin(*format.leftMargin);
    if (format.rightMargin)
        result.setRightMargin(*format.rightMargin);
    if (format.indent)
        result.setTextIndent(*format.indent);
    return result;
}

// The reverse of charFormatOf and blockFormatOf, used by getTextFormat and htmlText. Font, size
// and colour stay without a value if the document has none; the other properties are filled in,
// with "off", zero or empty standing for absent settings. A property added to one direction must
// be added to the other, or it is lost when the text is read back.
TextFormat formatOf(const QTextCharFormat& character, const QTextBlockFormat& block) {
    TextFormat format;
    const QStringList families = character.fontFamilies().toStringList();
    if (!families.isEmpty())
        format.font = families.first();
    if (character.hasProperty(QTextFormat::FontPixelSize))
        format.size = character.intProperty(QTextFormat::FontPixelSize);
    // The mask drops the alpha byte that rgb() puts on top, so opaque red comes back as 0xFF0000
    // and not as 0xFFFF0000.
    if (character.hasProperty(QTextFormat::ForegroundBrush))
        format.color = character.foreground().color().rgb() & 0xFFFFFF;
    // Weights heavier than bold also count as bold, since TextFormat knows just on and off.
    format.bold = character.fontWeight() >= QFont::Bold;
    format.italic = character.fontItalic();
    format.underline = character.fontUnderline();
    format.letterSpacing =
        character.fontLetterSpacingType() == QFont::AbsoluteSpacing ? character.fontLetterSpacing() : 0.0;
    format.url = character.isAnchor() ? character.anchorHref() : QString();
    format.target = character.stringProperty(TARGET_PROPERTY);
    // The mask removes vertical flags and AlignAbsolute is not tested below, so left and right are
    // recognised with or without it. An alignment matching none of the tests reads as left.
    const Qt::Alignment horizontal = block.alignment() & Qt::AlignHorizontal_Mask;
    format.align = horizontal & Qt::AlignHCenter   ? TextFormatAlign::Center
                   : horizontal & Qt::AlignRight   ? TextFormatAlign::Right
                   : horizontal & Qt::AlignJustify ? TextFormatAlign::Justify
                                                   : TextFormatAlign::Left;
    format.leading =
        block.lineHeightType() == QTextBlockFormat::LineDistanceHeight ? block.lineHeight() : 0.0;
    format.leftMargin = block.leftMargin();
    format.rightMargin = block.rightMargin();
    format.indent = block.textIndent();
    return format;
}

// Qt separates paragraphs and forced line breaks with special characters of its own. Each is
// replaced by one "\n", so the length does not change and indices into the result match positions
// in the document.
QString withLineFeeds(QString text) {
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// "\r\n" and "\r" become "\n".
QString normalisedBreaks(QString text) {
    // The pair has to be replaced first. Done the other way round, "\r\n" would become "\n\n" and
    // one break would count as two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Tells whether `c` passes a pattern of characters and ranges, where "^" switches between allowing
// and excluding and a backslash makes the next character literal. The last entry that matches
// decides. With "A-Z^Q", "B" matches the range and is allowed, while "Q" is first allowed and then
// excluded. An empty pattern allows nothing.
bool restrictAllows(const QString& pattern, QChar c) {
    // A pattern that opens with "^" starts from "everything is allowed" and takes characters away:
    // "^0-9" accepts letters and refuses digits. The loop meets the same "^" again and switches to
    // excluding.
    bool allowed = pattern.startsWith(u'^');
    bool including = true;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        QChar low = pattern[i];
        if (low == u'^') {
            including = !including;
            continue;
        }
        if (low == u'\\' && i + 1 < pattern.size())
            low = pattern[++i];
        QChar high = low;
        // A range needs "-" and an end character after it, so a trailing "-" as in "a-" is an
        // ordinary character. An escaped end takes one more step: in "a-\z" the index moves past
        // the backslash and `high` becomes "z".
        if (i + 2 < pattern.size() && pattern[i + 1] == u'-') {
            high = pattern[i + 2];
            if (high == u'\\' && i + 3 < pattern.size())
                high = pattern[++i + 2];
            i += 2;
        }
        if (c >= low && c <= high)
            allowed = including;
    }
    return allowed;
}

} // namespace

TextField::TextField()
    : _document(std::make_unique<QTextDocument>()), _cursor(std::make_unique<QTextCursor>(_document.get())),
      _defaultFormat(completeDefaultFormat()) {
    // The margin puts GUTTER on each side of the text. _relayout adds and subtracts 2 * GUTTER on
    // the strength of this, so the two must agree.
    _document->setDocumentMargin(GUTTER);
    // No undo history is collected, so edits do not pile up in memory and removed text is not kept
    // for undo.
    _document->setUndoRedoEnabled(false);
    QTextOption option = _document->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    _document->setDefaultTextOption(option);
    _clearDocument();
    _downListener = on(PointerEvent::DOWN, [this](PointerEvent& event) { _onPointerDown(event); });
    _clickListener = on(PointerEvent::CLICK, [this](PointerEvent& event) { _onClick(event); });
    // The caret and the selection show only while the field has the focus.
    _focusListener = on(FocusEvent::FOCUS_IN, [this] { _invalidateAppearance(); });
    // Losing the focus drops text still being composed. It was never part of the field's text, so
    // text() does not change.
    _blurListener = on(FocusEvent::FOCUS_OUT, [this] {
        _preeditChanged(QString(), 0);
        _invalidateAppearance();
    });
    _relayout();
}

// Defined here because unique_ptr can destroy QTextDocument and QTextCursor only where they are
// complete types.
TextField::~TextField() = default;

// --- content

QString TextField::text() const {
    // Blocks are Qt's paragraphs and their text comes without the separator, so joining with "\n"
    // puts one character where the document counts one. Forced breaks inside a block are converted
    // as well.
    QStringList lines;
    for (QTextBlock block = _document->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return withLineFeeds(lines.join(u'\n'));
}

// Replaces the whole content in the default format. Neither the restriction nor the length limit
// applies, and no change event is sent: those belong to input by the user.
void TextField::setText(const QString& text) {
    _clearDocument();
    _insertRuns(*_cursor, text, false);
    _relayout();
}

QString TextField::htmlText() const {
    std::vector<RichTextRun> runs;
    for (QTextBlock block = _document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat blockFormat = block.blockFormat();
        // A paragraph break is written as a "\n" run that carries the format of the paragraph it
        // opens. _insertRuns gives the new block the format of the break, so an empty paragraph in
        // the middle keeps its alignment and margins.
        if (block != _document->begin())
            runs.push_back({QStringLiteral("\n"), formatOf(block.charFormat(), blockFormat)});
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (piece.isValid())
                runs.push_back({withLineFeeds(piece.text()), formatOf(piece.charFormat(), blockFormat)});
        }
    }
    return RichText::write(runs);
}

// Parses the markup on top of the default format, so attributes the markup leaves out come from
// there. The old content and scroll position are discarded first.
void TextField::setHtmlText(const QString& html) {
    _clearDocument();
    _insertRuns(*_cursor, html, true);
    _relayout();
}

void TextField::appendText(const QString& text) {
    // A cursor of its own does the inserting, so the text goes to the end wherever the user's
    // caret stands.
    QTextCursor end(_document.get());
    end.movePosition(QTextCursor::End);
    end.setCharFormat(charFormatOf(_defaultFormat));
    _insertRuns(end, text, false);
    _relayout();
}

// Puts `text` in place of the given range, with both indices held within the text. The new text
// takes the format of the first replaced character, or, for an empty range, the format at the
// insertion point. Reversed indices work too, since the cursor orders its selection.
void TextField::replaceText(int beginIndex, int endIndex, const QString& text) {
    const int size = length();
    QTextCursor range(_document.get());
    range.setPosition(std::clamp(beginIndex, 0, size));
    range.setPosition(std::clamp(endIndex, 0, size), QTextCursor::KeepAnchor);
    QTextCharFormat format = range.charFormat();
    if (range.hasSelection()) {
        QTextCursor first(_document.get());
        // A cursor reports the format of the character before it, so it must stand one past the
        // start of the selection to see the first selected character. For the range 3 to 6 it
        // reads at 4. This has to happen before the text is removed.
        first.setPosition(range.selectionStart() + 1);
        format = first.charFormat();
    }
    range.removeSelectedText();
    const QStringList lines = normalisedBreaks(text).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            range.insertBlock();
        range.insertText(lines[i], format);
    }
    _relayout();
}

int TextField::length() const {
    // Qt counts the separator that closes the last paragraph, even in an empty document. "ab\nc"
    // has a character count of 5 and a length of 4.
    return _document->characterCount() - 1;
}

void TextField::_clearDocument() {
    _document->clear();
    *_cursor = QTextCursor(_document.get());
    // Three formats are needed: the paragraph's, the one an empty paragraph shows its caret in,
    // and the one for the next insertion. Callers lay out again themselves once they have filled
    // the document.
    _cursor->setBlockFormat(blockFormatOf(_defaultFormat));
    _cursor->setBlockCharFormat(charFormatOf(_defaultFormat));
    _cursor->setCharFormat(charFormatOf(_defaultFormat));
    _scroll = {};
}

// The common path for plain and rich text. Plain text becomes a single run in the default format,
// rich text as many runs as the parser finds. Each "\n" in a run starts a new block, so "a\nb"
// inserts "a", a block and "b", and a run of just "\n" yields two empty pieces with one block
// between them.
void TextField::_insertRuns(QTextCursor& cursor, const QString& content, bool rich) {
    const std::vector<RichTextRun> runs =
        rich ? RichText::parse(content, _defaultFormat)
             : std::vector<RichTextRun>{{normalisedBreaks(content), _defaultFormat}};
    for (const RichTextRun& run : runs) {
        const QTextCharFormat character = charFormatOf(run.format);
        const QTextBlockFormat block = blockFormatOf(run.format);
        const QStringList lines = run.text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // An empty paragraph (length 1, just its separator) takes the format of the first run
            // that goes into it. A run that continues a paragraph with text in it leaves the
            // alignment and margins alone.
            if (i > 0)
                cursor.insertBlock(block, character);
            else if (cursor.atBlockStart() && cursor.block().length() == 1)
                cursor.setBlockFormat(block);
            cursor.insertText(lines[i], character);
        }
    }
}

// --- formats

void TextField::setDefaultTextFormat(const TextFormat& format) {
    // Text already in the field keeps its format; the new default applies to what is set, appended
    // or typed from now on.
    _defaultFormat.mergeFrom(format);
    if (length() == 0) {
        // An empty field shows its caret (and measures its one line) in the default format.
        _clearDocument();
        _relayout();
    }
}

void TextField::setTextFormat(const TextFormat& format, int beginIndex, int endIndex) {
    const int size = length();
    // A negative begin means the whole text, and a begin without an end means one character: (4,
    // -1) covers 4 to 5. getTextFormat follows the same convention.
    if (beginIndex < 0) {
        beginIndex = 0;
        endIndex = size;
    } else if (endIndex < 0) {
        endIndex = beginIndex + 1;
    }
    beginIndex = std::clamp(beginIndex, 0, size);
    endIndex = std::clamp(endIndex, beginIndex, size);
    QTextCursor range(_document.get());
    range.setPosition(beginIndex);
    range.setPosition(endIndex, QTextCursor::KeepAnchor);
    // Alignment, margins and leading belong to whole paragraphs, so a range that touches part of
    // one changes all of it. The character half, merged next, stays within the range.
    range.mergeBlockFormat(blockFormatOf(format));
    if (range.hasSelection())
        range.mergeCharFormat(charFormatOf(format));
    if (size == 0 || endIndex == size) {
        // Keeps an empty line (and the end of the text) in step, so the caret there matches.
        QTextCursor last(_document.get());
        last.movePosition(QTextCursor::End);
        last.mergeBlockCharFormat(charFormatOf(format));
    }
    _relayout();
}

// Returns what the characters of the range have in common. Each fragment, a stretch in one format,
// is converted and met with the result so far.
TextFormat TextField::getTextFormat(int beginIndex, int endIndex) const {
    const int size = length();
    if (beginIndex < 0) {
        beginIndex = 0;
        endIndex = size;
    } else if (endIndex < 0) {
        endIndex = beginIndex + 1;
    }
    beginIndex = std::clamp(beginIndex, 0, size);
    endIndex = std::clamp(endIndex, beginIndex, size);
    std::optional<TextFormat> shared;
    auto meet = [&](const TextFormat& format) {
        if (shared)
            shared->intersectWith(format);
        else
            shared = format;
    };
    for (QTextBlock block = _document->findBlock(beginIndex); block.isValid() && block.position() < endIndex;
         block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            // Tests for overlap with the half-open range. For 3 to 6, a fragment at 0 of length 3
            // ends at 3 and stays out, while one at 5 takes part.
            if (piece.position() < endIndex && piece.position() + piece.length() > beginIndex)
                meet(formatOf(piece.charFormat(), block.blockFormat()));
        }
    }
    if (shared)
        return *shared;
    // No characters in the range (an empty range, an empty field or only a line break): the
    // format of the line there, which typing would continue.
    const QTextBlock block = _document->findBlock(beginIndex);
    return formatOf(block.charFormat(), block.blockFormat());
}

unsigned TextField::textColor() const {
    // A text in mixed colours may have no shared one; then the default colour answers, and black
    // if that has none either.
    return getTextFormat().color.value_or(_defaultFormat.color.value_or(0));
}

void TextField::setTextColor(unsigned rgb) {
    TextFormat color;
    color.color = rgb & 0xFFFFFF;
    // The default changes as well as the existing text, so later insertions come out in the same
    // colour.
    _defaultFormat.color = color.color;
    setTextFormat(color);
}

// --- the box

void TextField::setWidth(double value) {
    // Assigning the present width costs no layout. When auto-sizing is on and wrapping off,
    // _relayout replaces the assigned width by the one the text needs.
    if (value == _width)
        return;
    _width = std::max(0.0, value);
    _relayout();
}

void TextField::setHeight(double value) {
    if (value == _height)
        return;
    _height = std::max(0.0, value);
    _relayout();
}

void TextField::setAutoSize(TextFieldAutoSize value) {
    if (value == _autoSize)
        return;
    _autoSize = value;
    _relayout();
}

void TextField::setMultiline(bool value) {
    if (value == _multiline)
        return;
    // Governs what input may add: _filtered turns breaks into spaces and Enter does nothing when
    // it is off. Breaks already in the text stay.
    _multiline = value;
    _relayout();
}

void TextField::setWordWrap(bool value) {
    if (value == _wordWrap)
        return;
    _wordWrap = value;
    QTextOption option = _document->defaultTextOption();
    // Wraps at word boundaries where possible and breaks inside a word too long for a line, so
    // wrapped text does not run out of the box.
    option.setWrapMode(value ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    _document->setDefaultTextOption(option);
    _relayout();
}

void TextField::setBorder(bool value) {
    if (value == _border)
        return;
    _border = value;
    _invalidateAppearance();
}

void TextField::setBorderColor(unsigned rgb) {
    if (rgb == _borderColor)
        return;
    _borderColor = rgb;
    _invalidateAppearance();
}

void TextField::setBackground(bool value) {
    if (value == _background)
        return;
    _background = value;
    _invalidateAppearance();
}

void TextField::setBackgroundColor(unsigned rgb) {
    if (rgb == _backgroundColor)
        return;
    _backgroundColor = rgb;
    _invalidateAppearance();
}

int TextField::numLines() const {
    int lines = 0;
    // Counts laid-out lines, so a paragraph wrapped over three lines adds three.
    for (QTextBlock block = _document->begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    return lines;
}

// Brings size, scroll position and picture in step with the document. Whatever changes the text,
// its formats or the box has to end here. Width is settled before height, because wrapping decides
// how many lines there are, and the scroll position comes last, because its limits depend on both.
void TextField::_relayout() {
    _document->setTextWidth(_width);
    // Natural widths do not depend on the box; alignment does, so an auto-sized field lays out
    // again once its new width is known.
    auto measure = [this] {
        double widest = 0;
        for (QTextBlock block = _document->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i)
                widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
        }
        _textWidth = widest;
        // The document's height includes its margin above and below, while _textHeight is the
        // height of the text alone.
        _textHeight = std::max(0.0, _document->size().height() - 2 * GUTTER);
    };
    measure();
    if (_autoSize != TextFieldAutoSize::NONE) {
        if (!_wordWrap) {
            // Rounding up keeps a fractional text width from being cut off at the right edge.
            const double fitted = std::ceil(_textWidth) + 2 * GUTTER;
            if (fitted != _width) {
                // Keeps the centre or the right edge in place while the width changes. From 100 to
                // 60, CENTER moves the field by 20 and RIGHT by 40; growing gives negative shifts.
                // The shift is in the field's own units, hence the scale factor when it is applied
                // to x.
                const double shift = _autoSize == TextFieldAutoSize::CENTER  ? (_width - fitted) / 2
                                     : _autoSize == TextFieldAutoSize::RIGHT ? _width - fitted
                                                                             : 0.0;
                _width = fitted;
                _document->setTextWidth(_width);
                measure();
                if (shift != 0)
                    setX(x() + shift * scaleX());
            }
        }
        // The height follows the text with wrapping too, where the width stays as it was set.
        _height = std::ceil(_textHeight) + 2 * GUTTER;
    }
    _scrollToCaret();
    _invalidateContent();
}

// First holds the scroll position within the content, which matters after text was removed or the
// box grew. Then, in a focused editable field, it moves just far enough to show the caret. Other
// fields get the first step alone.
void TextField::_scrollToCaret() {
    const QSizeF content = _document->size();
    QPointF scroll(std::clamp(_scroll.x(), 0.0, std::max(0.0, content.width() - _width)),
                   std::clamp(_scroll.y(), 0.0, std::max(0.0, content.height() - _height)));
    if (_editable() && _hasFocus()) {
        const int position = _cursor->position();
        const QTextBlock block = _document->findBlock(position);
        const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
        if (line.isValid()) {
            const QRectF blockRect = _document->documentLayout()->blockBoundingRect(block);
            const double caretX = blockRect.x() + line.cursorToX(position - block.position());
            const double top = blockRect.y() + line.y();
            // One more than needed, so the caret itself lies inside the box: in a field 100 wide a
            // caret at 150 ends up at 99 - GUTTER. The left edge is tested after the right one and
            // wins when the field is too narrow for both.
            if (caretX - scroll.x() > _width - GUTTER)
                scroll.setX(caretX - _width + GUTTER + 1);
            if (caretX - scroll.x() < GUTTER)
                scroll.setX(std::max(0.0, caretX - GUTTER));
            // Brings in the bottom of the line first and the top second, so a line taller than the
            // field shows its top.
            if (top + line.height() - scroll.y() > _height)
                scroll.setY(top + line.height() - _height);
            if (top - scroll.y() < 0)
                scroll.setY(top);
        }
    }
    _scroll = scroll;
}

// --- interaction

void TextField::setType(TextFieldType value) {
    if (value == _type)
        return;
    _type = value;
    _invalidateAppearance();
}

void TextField::setSelectable(bool value) {
    if (value == _selectable)
        return;
    _selectable = value;
    // The selection collapses at the caret, so no highlight or copyable range is left behind.
    if (!value)
        _cursor->clearSelection();
    _invalidateAppearance();
}

void TextField::setMaxChars(int value) {
    // Zero, and with it any negative value, means no limit. Text already longer than a new limit
    // is not cut; _filtered applies it to later input.
    _maxChars = std::max(0, value);
}

void TextField::setRestrict(std::optional<QString> value) {
    _restrict = std::move(value);
}

int TextField::caretIndex() const {
    return _cursor->position();
}

int TextField::selectionBeginIndex() const {
    return _cursor->selectionStart();
}

int TextField::selectionEndIndex() const {
    return _cursor->selectionEnd();
}

void TextField::setSelection(int beginIndex, int endIndex) {
    const int size = length();
    // The first index becomes the anchor and the second the caret, so their order matters for
    // extending with Shift. After (5, 2) the caret is at 2, while selectionBeginIndex gives 2 and
    // selectionEndIndex 5.
    _cursor->setPosition(std::clamp(beginIndex, 0, size));
    _cursor->setPosition(std::clamp(endIndex, 0, size), QTextCursor::KeepAnchor);
    _scrollToCaret();
    _invalidateAppearance();
}

QString TextField::selectedText() const {
    return withLineFeeds(_cursor->selectedText());
}

void TextField::replaceSelectedText(const QString& text) {
    // The text passes the same filter as typed text, but ends in _relayout instead of _changed, so
    // no change event goes out.
    _insertTyped(text);
    _relayout();
}

int TextField::getCharIndexAtPoint(double x, double y) const {
    // Points come in the field's coordinates while the layout works in those of the document, so
    // the scroll offset is added. _positionAt and linkAtPoint do the same.
    const QPointF point = QPointF(x, y) + _scroll;
    for (QTextBlock block = _document->begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = _document->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // The natural rectangle covers just the characters of the line, so the empty space
            // beside a short line is no hit and the result is -1. _positionAt, in contrast,
            // settles for the nearest position.
            const QRectF box = line.naturalTextRect().translated(blockRect.topLeft());
            if (box.contains(point))
                return block.position() +
                       line.xToCursor(point.x() - blockRect.x(), QTextLine::CursorOnCharacter);
        }
    }
    return -1;
}

std::optional<QString> TextField::linkAtPoint(double x, double y) const {
    const QString href = _document->documentLayout()->anchorAt(QPointF(x, y) + _scroll);
    return href.isEmpty() ? std::nullopt : std::optional(href);
}

bool TextField::_hasFocus() const {
    const auto stage = this->stage();
    return stage && stage->focus().get() == this;
}

int TextField::_positionAt(QPointF local) const {
    // A fuzzy hit finds the closest caret position for points beside the text, which dragging
    // needs. The layout can still answer -1, and position 0 stands in for that.
    return std::max(0, _document->documentLayout()->hitTest(local + _scroll, Qt::FuzzyHit));
}

// Decides what of typed or pasted text may enter. Breaks become spaces in a single-line field,
// control characters including tabs are dropped, then the restriction and the length limit apply.
// The restriction does not concern breaks in a multiline field.
QString TextField::_filtered(const QString& text) const {
    QString result;
    result.reserve(text.size());
    for (QChar c : normalisedBreaks(text)) {
        if (c == u'\n' && !_multiline)
            c = u' ';
        if ((c.unicode() < 0x20 && c != u'\n') || c.unicode() == 0x7F)
            continue;
        if (_restrict && c != u'\n' && !restrictAllows(*_restrict, c))
            continue;
        result += c;
    }
    if (_maxChars > 0) {
        // The selection is about to be replaced, so its characters do not count against the limit.
        // With a limit of 10, 8 characters present and 3 of them selected, there is room for 5.
        // For this reason the filter must run before the selection is removed.
        const int room =
            std::max(0, _maxChars - (length() - (_cursor->selectionEnd() - _cursor->selectionStart())));
        if (result.size() > room) {
            result.truncate(room);
            // Never keep half of a surrogate pair.
            if (!result.isEmpty() && result.back().isHighSurrogate())
                result.chop(1);
        }
    }
    return result;
}

void TextField::_insertTyped(const QString& text) {
    const QString accepted = _filtered(text);
    if (accepted.isEmpty() && !_cursor->hasSelection())
        return;
    // Typed text takes the default format, not that of the characters around it. New paragraphs do
    // copy the alignment and margins of the one they split off from.
    const QTextCharFormat format = charFormatOf(_defaultFormat);
    const QStringList lines = accepted.split(u'\n');
    // Groups the removal and the insertions, so the document handles them as one change instead of
    // laying out after each.
    _cursor->beginEditBlock();
    _cursor->removeSelectedText();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            _cursor->insertBlock(_cursor->blockFormat(), format);
        _cursor->insertText(lines[i], format);
    }
    _cursor->endEditBlock();
}

// Ends each edit made by the user. The layout comes first, so that handlers reading sizes or line
// counts see the new text; the callback runs before the event.
void TextField::_changed() {
    _relayout();
    if (onChange)
        onChange();
    Event change(Event::CHANGE, true);
    dispatchEvent(change);
}

void TextField::_moveCaret(int position, bool extend) {
    _cursor->setPosition(std::clamp(position, 0, length()),
                         extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    _scrollToCaret();
    _invalidateAppearance();
}

void TextField::setDisplayAsPassword(bool value) {
    if (value == _displayAsPassword)
        return;
    // Affects painting and copying only. text() and selectedText() still return the real
    // characters.
    _displayAsPassword = value;
    _invalidateContent();
}

void TextField::_copy() const {
    if (_cursor->hasSelection() && !_displayAsPassword)
        QGuiApplication::clipboard()->setText(selectedText());
}

void TextField::_keyDefault(KeyEvent& event) {
    // Keys are handled in stages: caret movement and the select-all and copy shortcuts work in a
    // selectable read-only field too, and everything after the second check for _editable needs an
    // editable one.
    if (!_editable() && !_selectable)
        return;
    const auto mode = event.shiftKey ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    auto move = [&](QTextCursor::MoveOperation operation) {
        _cursor->movePosition(operation, mode);
        _scrollToCaret();
        _invalidateAppearance();
    };
    const bool word = event.ctrlKey;
    switch (event.keyCode) {
    case KeyEvent::KEY_LEFT:
        return move(word ? QTextCursor::PreviousWord : QTextCursor::Left);
    case KeyEvent::KEY_RIGHT:
        return move(word ? QTextCursor::NextWord : QTextCursor::Right);
    case KeyEvent::KEY_UP:
        return move(QTextCursor::Up);
    case KeyEvent::KEY_DOWN:
        return move(QTextCursor::Down);
    case KeyEvent::KEY_HOME:
        return move(event.ctrlKey ? QTextCursor::Start : QTextCursor::StartOfLine);
    case KeyEvent::KEY_END:
        return move(event.ctrlKey ? QTextCursor::End : QTextCursor::EndOfLine);
    default:
        break;
    }
    // Other combinations with Ctrl fall through to the editing keys below, which is how Ctrl with
    // Backspace or Delete reaches the word-wise removal.
    if (event.ctrlKey) {
        switch (event.keyCode) {
        case 'A':
            _cursor->select(QTextCursor::Document);
            _invalidateAppearance();
            return;
        case 'C':
            _copy();
            return;
        case 'X':
            // A secret cannot be cut: it would only be lost.
            if (_editable() && _cursor->hasSelection() && !_displayAsPassword) {
                _copy();
                _cursor->removeSelectedText();
                _changed();
            }
            return;
        case 'V':
            if (_editable()) {
                _insertTyped(QGuiApplication::clipboard()->text());
                _changed();
            }
            return;
        default:
            break;
        }
    }
    if (!_editable())
        return;
    switch (event.keyCode) {
    case KeyEvent::KEY_BACKSPACE:
    case KeyEvent::KEY_DELETE: {
        if (!_cursor->hasSelection()) {
            const bool back = event.keyCode == KeyEvent::KEY_BACKSPACE;
            // At either end of the text there is nothing to delete, and returning here avoids a
            // change event for an edit that did not happen.
            if (back ? _cursor->atStart() : _cursor->atEnd())
                return;
            const auto operation = back ? (word ? QTextCursor::PreviousWord : QTextCursor::PreviousCharacter)
                                        : (word ? QTextCursor::NextWord : QTextCursor::NextCharacter);
            // Extends the selection over the neighbouring character or word, so the removal below
            // is the same for a single key press and for an existing selection.
            _cursor->movePosition(operation, QTextCursor::KeepAnchor);
        }
        _cursor->removeSelectedText();
        _changed();
        return;
    }
    case KeyEvent::KEY_ENTER:
        if (_multiline) {
            // Enter goes through the filter like other input, so the length limit can refuse the
            // break.
            _insertTyped(QStringLiteral("\n"));
            _changed();
        }
        return;
    default:
        return;
    }
}

void TextField::_textInputDefault(TextEvent& event) {
    if (!_editable())
        return;
    // The composed text has to leave the line before the final text goes in, or both would show at
    // once.
    _preeditChanged(QString(), 0);
    _insertTyped(event.text);
    _changed();
}

void TextField::_preeditChanged(const QString& text, int cursor) {
    if (text == _preedit && cursor == _preeditCursor)
        return;
    // A read-only field refuses new pending text, but an empty text gets through, so what was
    // shown before can still be cleared.
    if (!_editable() && !text.isEmpty())
        return;
    // The pending text shows inside the line at the caret without being part of the text.
    const QTextBlock previous = _document->findBlock(_cursor->position());
    if (!_preedit.isEmpty() && previous.isValid())
        previous.layout()->setPreeditArea(-1, QString());
    _preedit = text;
    _preeditCursor = std::clamp(cursor, 0, static_cast<int>(text.size()));
    const QTextBlock block = _document->findBlock(_cursor->position());
    // The layout wants an offset inside the paragraph: a caret at 7 in a block starting at 5 gives
    // 2.
    if (!_preedit.isEmpty())
        block.layout()->setPreeditArea(_cursor->position() - block.position(), _preedit);
    // The document's text has not changed, so Qt must be told that this paragraph needs a new
    // layout; otherwise the pending text would get no space in the line.
    _document->markContentsDirty(block.position(), block.length());
    _relayout();
}

bool TextField::_takesFocusOnPointerDown() const {
    return _editable() || _selectable;
}

QString TextField::_autoCursor() const {
    const QPointF pointer = mousePosition();
    // A link comes before the text cursor, so links show as clickable in editable and selectable
    // fields too.
    if (linkAtPoint(pointer.x(), pointer.y()))
        return Mouse::BUTTON;
    return _editable() || _selectable ? Mouse::IBEAM : QString();
}

void TextField::_onPointerDown(PointerEvent& event) {
    if (!_editable() && !_selectable)
        return;
    const QPointF local = globalToLocal(event.stagePoint());
    // A plain press drops the selection and sets the caret, which also becomes the anchor for
    // dragging. With Shift the old anchor stays and the selection reaches to the pointer.
    _moveCaret(_positionAt(local), event.shiftKey);
    const auto stage = this->stage();
    if (!stage)
        return;
    // Dragging selects, also when the pointer leaves the field; the stage sees every move.
    _dragging = true;
    _stageMoveListener = stage->on(PointerEvent::MOVE, [this](PointerEvent& move) { _onPointerMove(move); });
    _stageUpListener = stage->on(PointerEvent::UP, [this](PointerEvent& up) { _onPointerUp(up); });
}

void TextField::_onPointerMove(PointerEvent& event) {
    if (_dragging)
        _moveCaret(_positionAt(globalToLocal(event.stagePoint())), true);
}

void TextField::_onPointerUp(PointerEvent&) {
    _dragging = false;
    // The stage listeners last for one drag; the next press in the field registers them again.
    _stageMoveListener.reset();
    _stageUpListener.reset();
}

void TextField::_onClick(PointerEvent& event) {
    // A drag that selected text can end in a click as well, and it should not open the link under
    // the pointer.
    if (_cursor->hasSelection())
        return;
    const QPointF local = globalToLocal(event.stagePoint());
    if (const auto href = linkAtPoint(local.x(), local.y())) {
        TextEvent link(TextEvent::LINK, *href);
        dispatchEvent(link);
    }
}

// --- display tree hooks

void TextField::_paintContent(QPainter& painter) const {
    const QRectF box(0, 0, _width, _height);
    painter.save();
    if (_background)
        painter.fillRect(box, QColor::fromRgb(_backgroundColor & 0xFFFFFF));
    painter.setClipRect(box, Qt::IntersectClip);
    painter.translate(-_scroll);
    QAbstractTextDocumentLayout::PaintContext context;
    // The painter is already shifted, so the clip is given in document coordinates, where the
    // visible part begins at the scroll offset.
    context.clip = box.translated(_scroll);
    context.palette.setColor(QPalette::Text, QColor::fromRgb(_defaultFormat.color.value_or(0) & 0xFFFFFF));
    if (_hasFocus()) {
        if (_cursor->hasSelection() && (_selectable || _editable())) {
            QAbstractTextDocumentLayout::Selection selection;
            selection.cursor = *_cursor;
            selection.format.setBackground(SELECTION_BACKGROUND);
            selection.format.setForeground(Qt::white);
            context.selections.append(selection);
        }
        if (_editable())
            context.cursorPosition =
                _preedit.isEmpty() ? _cursor->position() : _cursor->position() + _preeditCursor;
    }
    if (_displayAsPassword) {
        // One bullet for each character, in its format, so caret and selection positions hold.
        const std::unique_ptr<QTextDocument> masked(_document->clone());
        // The copy gets the same width, so alignment is computed against the same box as in the
        // real document.
        masked->setTextWidth(_document->textWidth());
        QTextCursor character(masked.get());
        // Stops before the closing separator of the document. Each step swaps one character for
        // one bullet, so the count stays the same while the loop runs.
        for (int position = 0; position + 1 < masked->characterCount(); ++position) {
            character.setPosition(position);
            character.setPosition(position + 1, QTextCursor::KeepAnchor);
            // Paragraph separators are left alone; replacing one would join two lines.
            if (character.selectedText() != QChar(QChar::ParagraphSeparator))
                character.insertText(QString(QChar(0x2022)), character.charFormat());
        }
        masked->documentLayout()->draw(&painter, context);
    } else {
        _document->documentLayout()->draw(&painter, context);
    }
    painter.restore();
    if (_border) {
        painter.save();
        QPen pen(QColor::fromRgb(_borderColor & 0xFFFFFF));
        // A cosmetic pen stays one pixel wide however the field is scaled.
        pen.setCosmetic(true);
        pen.setWidth(1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A line is centred on its path, so moving it in by half a unit keeps the stroke inside
        // the box at normal scale.
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.restore();
    }
}

QRectF TextField::_contentBounds() const {
    return QRectF(0, 0, _width, _height);
}

QRectF TextField::_contentRect() const {
    return _contentBounds();
}

bool TextField::_hitTestContent(QPointF localPoint, bool) const {
    // The whole box takes the pointer, also where there is neither text nor background, so a click
    // in the empty part can still set the caret.
    return _contentBounds().contains(localPoint);
}

} // namespace vorel::platform
