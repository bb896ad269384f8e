// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/InteractiveObject.h"
#include "platform/display/Listener.h"
#include "platform/text/TextFormat.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTextDocument;
class QTextCursor;

namespace vorel::platform {

class KeyEvent;
class PointerEvent;
class TextEvent;

enum class TextFieldAutoSize { NONE, LEFT, CENTER, RIGHT };
enum class TextFieldType { DYNAMIC, INPUT };

// A box of plain or rich text (see RichText for the markup), laid out by QTextDocument. The box is
// the field's width by height; the text sits GUTTER pixels inside it. An input field edits for
// real when it has the stage's focus: caret, selection with the pointer and shift+arrows, the
// clipboard, the input method's pre-edit text, Backspace, Delete, Home, End, arrows and Enter.
//
// Character indices count a line break as one character, as text() shows it ("\n").
class TextField : public InteractiveObject {
public:
    static constexpr double GUTTER = 2;
    static constexpr double DEFAULT_SIZE = 100;

    TextField();
    ~TextField() override;

    // --- content. Setting text or htmlText from code does not report a change.
    QString text() const;
    void setText(const QString& text);
    // The text as markup of the subset; setting it parses the markup on top of defaultTextFormat.
    QString htmlText() const;
    void setHtmlText(const QString& html);
    void appendText(const QString& text);
    // Replaces the characters beginIndex..endIndex-1 with text in the format of the first of them.
    void replaceText(int beginIndex, int endIndex, const QString& text);
    int length() const;

    // --- formats. The default format applies to text set or typed later, not to what is there.
    const TextFormat& defaultTextFormat() const { return _defaultFormat; }
    void setDefaultTextFormat(const TextFormat& format);
    // beginIndex -1: the whole text; endIndex -1: the one character at beginIndex.
    void setTextFormat(const TextFormat& format, int beginIndex = -1, int endIndex = -1);
    // The properties that all characters of the range share (unset where they differ).
    TextFormat getTextFormat(int beginIndex = -1, int endIndex = -1) const;
    // Shortcut for the colour of the whole text and the default format.
    unsigned textColor() const;
    void setTextColor(unsigned rgb);

    // --- the box. These set the box itself, where other nodes scale to the size.
    double width() const override { return _width; }
    void setWidth(double value) override;
    double height() const override { return _height; }
    void setHeight(double value) override;
    TextFieldAutoSize autoSize() const { return _autoSize; }
    void setAutoSize(TextFieldAutoSize value);
    bool multiline() const { return _multiline; }
    void setMultiline(bool value);
    bool wordWrap() const { return _wordWrap; }
    void setWordWrap(bool value);
    bool border() const { return _border; }
    void setBorder(bool value);
    unsigned borderColor() const { return _borderColor; }
    void setBorderColor(unsigned rgb);
    bool background() const { return _background; }
    void setBackground(bool value);
    unsigned backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(unsigned rgb);

    // --- metrics of the laid-out text, without the gutter.
    double textWidth() const { return _textWidth; }
    double textHeight() const { return _textHeight; }
    int numLines() const;

    // --- interaction
    TextFieldType type() const { return _type; }
    void setType(TextFieldType value);
    bool selectable() const { return _selectable; }
    void setSelectable(bool value);
    // 0: no limit. Applies to typed and pasted text only.
    int maxChars() const { return _maxChars; }
    void setMaxChars(int value);
    // The characters the user may enter: single characters, ranges "a-z", "^" to exclude what
    // follows (again to include), "\" to take the next character as it is. None: everything.
    const std::optional<QString>& restrict() const { return _restrict; }
    void setRestrict(std::optional<QString> value);
    // The part of the field the on-screen keyboard must leave visible (field coordinates).
    QRectF softKeyboardInputAreaOfInterest() const { return _areaOfInterest; }
    void setSoftKeyboardInputAreaOfInterest(const QRectF& area) { _areaOfInterest = area; }

    // Shows every character as a bullet and keeps the text off the clipboard: a secret typed in.
    bool displayAsPassword() const { return _displayAsPassword; }
    void setDisplayAsPassword(bool value);

    int caretIndex() const;
    int selectionBeginIndex() const;
    int selectionEndIndex() const;
    // Selects beginIndex..endIndex-1; the caret goes to endIndex.
    void setSelection(int beginIndex, int endIndex);
    QString selectedText() const;
    // Replaces the selection (or inserts at the caret), within restrict and maxChars, as typing.
    void replaceSelectedText(const QString& text);
    // The character index under a point of the field's own space, -1 when none is there.
    int getCharIndexAtPoint(double x, double y) const;
    // The href of the link under a point of the field's own space, if any.
    std::optional<QString> linkAtPoint(double x, double y) const;

    // After every edit by the user (typing, deleting, pasting, cutting, committing input-method
    // text). The field also dispatches Event::CHANGE.
    std::function<void()> onChange;

    // --- display tree hooks
    void _paintContent(QPainter& painter) const override;
    QRectF _contentBounds() const override;
    QRectF _contentRect() const override;
    bool _hitTestContent(QPointF localPoint, bool shapeFlag) const override;
    void _keyDefault(KeyEvent& event) override;
    void _textInputDefault(TextEvent& event) override;
    void _preeditChanged(const QString& text, int cursor) override;
    bool _takesFocusOnPointerDown() const override;
    QString _autoCursor() const override;

private:
    bool _hasFocus() const;
    bool _editable() const { return _type == TextFieldType::INPUT; }
    void _clearDocument();
    void _insertRuns(QTextCursor& cursor, const QString& html, bool rich);
    // Lays the text out again, updates the metrics, the auto-sized box and the scroll position,
    // and repaints. Layout happens here, so painting (possibly on worker threads) only reads.
    void _relayout();
    void _scrollToCaret();
    QPointF _documentOffset() const;
    int _positionAt(QPointF local) const;
    QString _filtered(const QString& text) const;
    void _insertTyped(const QString& text);
    void _changed();
    void _moveCaret(int position, bool extend);
    void _copy() const;
    void _onPointerDown(PointerEvent& event);
    void _onPointerMove(PointerEvent& event);
    void _onPointerUp(PointerEvent& event);
    void _onClick(PointerEvent& event);

    std::unique_ptr<QTextDocument> _document;
    std::unique_ptr<QTextCursor> _cursor;
    TextFormat _defaultFormat;
    double _width = DEFAULT_SIZE;
    double _height = DEFAULT_SIZE;
    TextFieldAutoSize _autoSize = TextFieldAutoSize::NONE;
    TextFieldType _type = TextFieldType::DYNAMIC;
    bool _displayAsPassword = false;
    bool _multiline = false;
    bool _wordWrap = false;
    bool _selectable = true;
    bool _border = false;
    bool _background = false;
    unsigned _borderColor = 0x000000;
    unsigned _backgroundColor = 0xFFFFFF;
    int _maxChars = 0;
    std::optional<QString> _restrict;
    QRectF _areaOfInterest;
    double _textWidth = 0;
    double _textHeight = 0;
    QPointF _scroll;
    QString _preedit;
    int _preeditCursor = 0;
    bool _dragging = false;
    Listener _downListener, _clickListener, _focusListener, _blurListener, _stageMoveListener,
        _stageUpListener;
};

} // namespace vorel::platform
