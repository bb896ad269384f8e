// SPDX-License-Identifier: MIT
#include "platform/host/StageWidget.h"

#include "platform/display/ContextMenu.h"
#include "platform/display/FocusEvent.h"
#include "platform/display/InteractiveObject.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Mouse.h"
#include "platform/display/Stage.h"
#include "platform/render/Renderer.h"

#include <QApplication>
#include <QInputMethod>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTouchEvent>

#include <exception>

namespace vorel::platform {

namespace {

// The device's Back key on a desktop keyboard is the keyboard's own Back key and Alt+Left, as in
// a browser (the mouse's back button is one too). Escape stays Escape: it closes what is open.
unsigned int keyCodeOf(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Back || (event.key() == Qt::Key_Left && event.modifiers() & Qt::AltModifier))
        return KeyEvent::KEY_BACK;
    return KeyEvent::keyCodeFromQtKey(event.key());
}

unsigned int charCodeOf(const QKeyEvent& event) {
    // Keys without text, such as the arrows, give 0; otherwise this is the first UTF-16 unit of
    // the text.
    const QString text = event.text();
    return text.isEmpty() ? 0 : text.at(0).unicode();
}

// Text that a key press types; control characters (Backspace, Enter, Escape) only edit.
bool isTypedText(const QString& text) {
    return !text.isEmpty() && !text.at(0).isNonCharacter() && text.at(0).category() != QChar::Other_Control;
}

// Qt can turn touches into mouse events that still name the touch screen as their device. The
// press, release and move handlers drop those, or the stage would get the same finger twice.
bool fromTouchScreen(const QMouseEvent& event) {
    return event.device() && event.device()->type() == QInputDevice::DeviceType::TouchScreen;
}

QCursor cursorNamed(const QString& name) {
    // Tested first because updateCursor() passes a null name while the pointer is hidden, which
    // would otherwise end as the arrow.
    if (Mouse::isHidden())
        return Qt::BlankCursor;
    if (name == Mouse::BUTTON || name == Mouse::HAND)
        return Qt::PointingHandCursor;
    if (name == Mouse::IBEAM)
        return Qt::IBeamCursor;
    // A custom cursor shows its first image only, and one without images falls through to the
    // arrow.
    if (const Mouse::CustomCursor* custom = Mouse::customCursor(name); custom && !custom->images.empty())
        return QCursor(QPixmap::fromImage(custom->images.front()), custom->hotSpot.x(), custom->hotSpot.y());
    return Qt::ArrowCursor;
}

} // namespace

StageWidget::StageWidget(std::shared_ptr<Stage> stage, QWidget* parent)
    : QWidget(parent), _stage(std::move(stage)) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt no longer clears the background before a paint, so paintEvent() has to cover the whole
    // widget each time.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive with no button held too, since they drive the stage's pointer and the
    // cursor image.
    setMouseTracking(true);
    resize(_stage->stageWidth(), _stage->stageHeight());

    // The stage is shared and may outlive this widget, so the hooks below hold a QPointer and do
    // nothing once the widget is gone.
    const QPointer<StageWidget> self(this);
    _stage->onInvalidate = [self] {
        if (self)
            self->update();
    };
    Mouse::onChange = [self] {
        if (self) {
            // A custom cursor may have been replaced under the name shown now.
            self->_shownCursor.clear();
            self->updateCursor();
        }
    };
    _focusInListener = _stage->on(FocusEvent::FOCUS_IN, [this](Event&) { focusedNodeChanged(); });
    _focusOutListener = _stage->on(FocusEvent::FOCUS_OUT, [this](Event&) { focusedNodeChanged(); });

    // Both conditions are needed to activate: the application may come to the front while another
    // widget has the focus. Leaving the active state always deactivates the stage.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setActive(state == Qt::ApplicationActive && hasFocus()); });
    connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this, [this] {
        const QRectF area = QGuiApplication::inputMethod()->keyboardRectangle();
        guarded([&] {
            _stage->setSoftKeyboardRect(area.isEmpty() ? QRectF()
                                                       : QRectF(mapFromGlobal(area.topLeft()), area.size()));
        });
    });
}

StageWidget::~StageWidget() {
    _stage->onInvalidate = nullptr;
}

// Qt's event loop does not support exceptions passing through it, so calls that may run the
// stage's listeners are wrapped here. A throw abandons only the rest of the handler passed in; the
// code after guarded() still runs, for example the cursor update after a failed press.
void StageWidget::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        if (onError)
            onError(message);
        else
            qWarning("uncaught in an event handler: %s", qPrintable(message));
    }
}

void StageWidget::paintEvent(QPaintEvent*) {
    _stage->takeDirty();
    ++_paintCount;
    // Painting goes into an image of our own, so every blend mode (subtract and invert included)
    // looks the same on every window system.
    const qreal ratio = devicePixelRatioF();
    // The frame is in device pixels while the stage keeps logical ones: an 800 x 500 widget at
    // ratio 1.5 gets a 1200 x 750 image, and the scale in the render options makes up the
    // difference. The image is allocated anew only when this size changes.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (_frame.size() != pixels)
        _frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // The image is reused between paints, so the last picture must be covered before the stage is
    // drawn over it.
    _frame.fill(QColor::fromRgb(_stage->color() & 0xFFFFFFu));
    guarded([&] {
        RenderOptions options;
        options.transform = QTransform::fromScale(ratio, ratio);
        Renderer::render(*_stage, _frame, options);
    });
    // Outside guarded(), so the widget is still filled, with the background and whatever was drawn
    // so far, when rendering throws.
    QPainter painter(this);
    painter.drawImage(rect(), _frame);
}

void StageWidget::resizeEvent(QResizeEvent*) {
    // The stage takes the widget's logical size; the device pixel ratio matters only in
    // paintEvent().
    guarded([&] { _stage->resize(width(), height()); });
}

bool StageWidget::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        touch(static_cast<QTouchEvent*>(event));
        // An accepted touch keeps its later updates coming to this widget and stops Qt from making
        // mouse events out of it.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        // Tab would otherwise move the widget focus instead of reaching the stage.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Called directly because QWidget::event() would try to move the focus after an
            // unaccepted Tab. Returning true ends the handling here whatever the stage did with
            // the key.
            keyPressEvent(key);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void StageWidget::touch(QTouchEvent* event) {
    guarded([&] {
        for (const QEventPoint& point : event->points()) {
            const int id = point.id();
            // A cancelled sequence sends no release for its points, so each one is ended here
            // whatever its state; otherwise the stage would keep fingers that are no longer down.
            if (event->type() == QEvent::TouchCancel) {
                _stage->touchEnd(id, point.position());
                continue;
            }
            switch (point.state()) {
            case QEventPoint::State::Pressed:
                _stage->touchBegin(id, point.position());
                break;
            case QEventPoint::State::Updated:
                _stage->touchMove(id, point.position());
                break;
            case QEventPoint::State::Released:
                _stage->touchEnd(id, point.position());
                break;
            // An event lists all points of the sequence, including those that did not move; these
            // need no call.
            default:
                break;
            }
        }
    });
}

void StageWidget::mousePressEvent(QMouseEvent* event) {
    // The stage makes its own pointer events from the first touch point.
    if (fromTouchScreen(*event))
        return;
    const QPointF point = event->position();
    switch (event->button()) {
    case Qt::LeftButton:
    case Qt::MiddleButton:
        guarded([&] { _stage->pointerDown(point, event->button(), event->modifiers()); });
        // The listeners that ran for the press may have changed what lies under the pointer or
        // which cursor is asked for.
        updateCursor();
        break;
    case Qt::RightButton:
        showContextMenu(point, event->globalPosition().toPoint());
        break;
    case Qt::BackButton:
        // The mouse's back button follows the same path as the Back key in keyPressEvent(): the
        // stage is asked first, and only an unconsumed press goes to onBackNotConsumed.
        guarded([&] {
            if (!_stage->keyDown(KeyEvent::KEY_BACK) && onBackNotConsumed)
                onBackNotConsumed();
        });
        break;
    default:
        break;
    }
}

void StageWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (fromTouchScreen(*event))
        return;
    const QPointF point = event->position();
    // Only the buttons that mousePressEvent() passes on as a press get a release; the right button
    // opens the menu on press and has none.
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton)
        guarded([&] { _stage->pointerUp(point, event->button(), event->modifiers()); });
    else if (event->button() == Qt::BackButton)
        guarded([&] { _stage->keyUp(KeyEvent::KEY_BACK); });
}

void StageWidget::mouseMoveEvent(QMouseEvent* event) {
    if (fromTouchScreen(*event))
        return;
    guarded([&] { _stage->pointerMove(event->position(), event->modifiers()); });
    updateCursor();
}

void StageWidget::wheelEvent(QWheelEvent* event) {
    // One notch is 120 units; the stage counts lines, as many per notch as the desktop scrolls.
    const double lines = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    if (lines != 0)
        guarded([&] { _stage->wheel(event->position(), lines, event->modifiers()); });
}

void StageWidget::keyPressEvent(QKeyEvent* event) {
    const unsigned int keyCode = keyCodeOf(*event);
    guarded([&] {
        // The stage sees the key before its text, so a listener that consumes the key also keeps
        // the character from being typed.
        const bool consumed = _stage->keyDown(keyCode, charCodeOf(*event), event->modifiers());
        if (keyCode == KeyEvent::KEY_BACK) {
            // Holding the key down repeats it to the stage, but only the first press may leave the
            // application. The return below keeps Back from typing text.
            if (!consumed && !event->isAutoRepeat() && onBackNotConsumed)
                onBackNotConsumed();
            return;
        }
        if (!consumed && isTypedText(event->text()))
            _stage->textInput(event->text());
    });
}

void StageWidget::keyReleaseEvent(QKeyEvent* event) {
    guarded([&] { _stage->keyUp(keyCodeOf(*event), charCodeOf(*event), event->modifiers()); });
}

void StageWidget::inputMethodEvent(QInputMethodEvent* event) {
    // Without a cursor attribute the caret stands at the end of the composed text: a preedit of 2
    // characters gives 2.
    int cursor = int(event->preeditString().size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            cursor = attribute.start;
    }
    guarded([&] {
        // Committed text goes in before the new preedit, since the composition that goes on stands
        // after it. An empty preedit is passed on as well, so the stage learns that the
        // composition is over.
        if (!event->commitString().isEmpty())
            _stage->textInput(event->commitString());
        _stage->inputMethodPreedit(event->preeditString(), cursor);
    });
    event->accept();
}

QVariant StageWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    const std::shared_ptr<InteractiveObject> focus = _stage->focus();
    switch (query) {
    case Qt::ImEnabled:
        // With nothing focused this is false, so the input method stays off until a node that
        // takes text has the focus.
        return focus && focus->needsSoftKeyboard();
    case Qt::ImCursorRectangle:
    case Qt::ImInputItemClipRectangle:
        // The input method places its candidate window next to the focused field.
        return focus ? focus->getBounds(nullptr).toAlignedRect() : QRect();
    case Qt::ImHints:
        return int(Qt::ImhNone);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// Runs for focus-in and focus-out alike and reads the stage's present focus instead of the event,
// so the order of the two does not matter. The input method is told to query again before it is
// shown, so that it works with the new node's answers.
void StageWidget::focusedNodeChanged() {
    QInputMethod* inputMethod = QGuiApplication::inputMethod();
    inputMethod->update(Qt::ImQueryAll);
    const std::shared_ptr<InteractiveObject> focus = _stage->focus();
    if (focus && focus->needsSoftKeyboard())
        inputMethod->show();
    else
        inputMethod->hide();
}

void StageWidget::focusInEvent(QFocusEvent*) {
    setActive(true);
}

void StageWidget::focusOutEvent(QFocusEvent* event) {
    // A context menu of our own takes the focus only for a moment; that is no deactivation.
    if (event->reason() != Qt::PopupFocusReason)
        setActive(false);
}

void StageWidget::leaveEvent(QEvent*) {
    guarded([&] { _stage->pointerLeave(); });
}

void StageWidget::setActive(bool active) {
    // Focus events and application state changes often report the same switch, so the stage is
    // told only when the value really changes.
    if (_active == active)
        return;
    _active = active;
    guarded([&] {
        if (active)
            _stage->activate();
        else
            _stage->deactivate();
    });
}

void StageWidget::showContextMenu(const QPointF& point, const QPoint& globalPoint) {
    std::shared_ptr<ContextMenu> model;
    // If the lookup throws, the model stays null and no menu opens.
    guarded([&] { model = _stage->contextMenuAt(point); });
    if (!model)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Hidden items are skipped together with their separator, and a separator is added only after
    // a visible item, so the menu never starts with one.
    for (const std::shared_ptr<ContextMenuItem>& item : model->customItems) {
        if (!item->visible)
            continue;
        if (item->separatorBefore && !menu->isEmpty())
            menu->addSeparator();
        QAction* action = menu->addAction(item->caption);
        action->setEnabled(item->enabled);
        // popup() returns at once and the model pointer ends with this function, so the action
        // holds its item weakly; an item that is gone by the time of the click is ignored.
        const std::weak_ptr<ContextMenuItem> entry = item;
        connect(action, &QAction::triggered, this, [this, entry] {
            if (const std::shared_ptr<ContextMenuItem> chosen = entry.lock())
                guarded([&] { chosen->select(); });
        });
    }
    // The delete-on-close attribute works only for a menu that was shown, so an empty one is
    // deleted by hand.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(globalPoint);
}

void StageWidget::updateCursor() {
    QString name = Mouse::isHidden() ? QString() : Mouse::cursor();
    if (name == Mouse::AUTO)
        name = _stage->autoCursor();
    // A null _shownCursor means that the cursor must be set again, while an empty one stands for
    // the hidden pointer. Qt compares null and empty strings as equal, hence the extra isNull()
    // test and the empty literal stored below.
    if (name == _shownCursor && !_shownCursor.isNull())
        return;
    _shownCursor = name.isNull() ? QStringLiteral("") : name;
    setCursor(cursorNamed(name));
}

} // namespace vorel::platform
