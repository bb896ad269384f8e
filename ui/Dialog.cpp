// SPDX-License-Identifier: MIT
#include "ui/Dialog.h"

#include "locale/Localize.h"
#include "locale/Localizer.h"
#include "platform/display/KeyEvent.h"
#include "ui/CheckBox.h"
#include "ui/ControlSkin.h"
#include "ui/CrystalButton.h"
#include "ui/Label.h"
#include "ui/NumberStepper.h"
#include "ui/TextArea.h"
#include "ui/TextInput.h"

namespace vorel {

namespace {

// Builds modal panels and runs them through their life on one shared tween. A factory opens the
// dialog on the stage, fills the panel with controls, wires their handlers and calls _show;
// finished fades then move _phase from backdrop to panel to shown. doBreak starts the closing
// fade, whose completion takes the dialog off its parent. The caller sets the public callbacks
// after the factory has returned, so handlers look them up only when they run.
const QString ALPHA = QStringLiteral("alpha");

platform::TextFormat captionFormat() {
    return platform::TextFormat(TextInterface::defaultFontName(), 12, 0x000000);
}

} // namespace

Dialog::Dialog(const std::shared_ptr<platform::Stage>& stage)
    : _stage(stage), _backdrop(std::make_shared<platform::Sprite>()),
      _panel(std::make_shared<platform::Sprite>()), _tween(nullptr) {
    // Remembered before a factory moves the focus to its own control; doBreak gives it back.
    if (stage)
        _previousFocus = stage->focus();
    addChild(_backdrop);
    addChild(_panel);
    const double width = stage ? stage->stageWidth() : 0;
    const double height = stage ? stage->stageHeight() : 0;
    platform::Graphics& tint = _backdrop->graphics();
    tint.beginFill(0xE0F0FF, 0.6);
    // Reaches past the stage on all sides, since the tint is drawn only once: on a stage of 800 by
    // 600 it spans -100 to 2700 across and -100 to 1500 down.
    tint.drawRect(-100, -100, width + 2000, height + 1000);
    tint.endFill();
    // Both layers start transparent; _show fades in the backdrop, and _onTweenComplete the panel
    // after it.
    _backdrop->setAlpha(0);
    _panel->setAlpha(0);
    platform::DropShadowFilter shadow;
    shadow.distance = 0;
    shadow.blurX = shadow.blurY = 8;
    shadow.alpha = 0.5;
    shadow.strength = 1;
    _panel->setFilters({shadow});
    _tween.onTweenComplete = [this] { _onTweenComplete(); };
    // Keys of the focused control bubble through the dialog before they reach the screen.
    _escapeListener = on(platform::KeyEvent::DOWN, [this](platform::KeyEvent& event) {
        // Ignores a key that something deeper has already handled, and Escape in a dialog that has
        // no cancelling action or is already closing.
        if (event.keyCode != platform::KeyEvent::KEY_ESCAPE || event.isDefaultPrevented() || !_onEscape ||
            closing())
            return;
        event.preventDefault();
        // The action may release the last other reference to the dialog, and _onEscape is a member
        // that must outlive its own call.
        const auto keepAlive = shared_from_this();
        _onEscape();
    });
}

Dialog::~Dialog() = default;

// Without a stage the dialog is created but not displayed, and the returned pointer is its only
// owner.
std::shared_ptr<Dialog> Dialog::_open(const std::shared_ptr<platform::Stage>& stage) {
    auto dialog = std::make_shared<Dialog>(stage);
    if (stage)
        stage->addChild(dialog);
    return dialog;
}

// The panel's card goes behind its controls once they are all placed, then the backdrop fades in.
void Dialog::_show() {
    // Measured before the card is added, because the card would otherwise count as part of the
    // controls. Controls of 600 by 87 at the origin get a card of 632 by 119 at -16, -16.
    const QRectF controls = _panel->getRect(_panel.get());
    auto card = _panel->addChildAt(std::make_shared<platform::Sprite>(), 0);
    ControlSkin::draw(card->graphics(), controls.width() + 2 * PANEL_PADDING,
                      controls.height() + 2 * PANEL_PADDING, {});
    card->setPosition(controls.left() - PANEL_PADDING, controls.top() - PANEL_PADDING);
    _tween.setTarget(_backdrop);
    _tween.start(FADE_IN_FRAMES, {{ALPHA, 1.0}});
}

// One tween serves all the fades, so _phase tells which of them has just ended and what follows.
void Dialog::_onTweenComplete() {
    switch (_phase) {
    case Phase::BACKDROP_IN: {
        _phase = Phase::PANEL_IN;
        if (const auto stage = _stage.lock()) {
            // The card is already in the panel, so its padding counts here. On a stage 800 wide, a
            // panel reaching from -16 to 616 has its centre at 300 and is moved to x 100.
            const QRectF extent = _panel->getRect(_panel.get());
            _panel->setPosition(stage->stageWidth() / 2.0 - extent.center().x(),
                                stage->stageHeight() / 2.0 - extent.center().y());
        }
        _tween.setTarget(_panel);
        _tween.start(FADE_IN_FRAMES, {{ALPHA, 1.0}});
        break;
    }
    case Phase::PANEL_IN:
        _phase = Phase::SHOWN;
        break;
    case Phase::CLOSING: {
        _phase = Phase::CLOSED;
        // Whoever removes the dialog may drop the last reference to it; it lives until the next
        // turn of the scheduler, so this call can return safely.
        auto keepAlive = std::static_pointer_cast<Dialog>(shared_from_this());
        // There is no parent if the dialog was opened without a stage or has already been taken
        // off it.
        if (const auto owner = parent())
            owner->removeChild(keepAlive);
        platform::Scheduler::current().setTimeout(0, [keepAlive] {});
        break;
    }
    case Phase::SHOWN:
    case Phase::CLOSED:
        break;
    }
}

// Later calls return at once, so a handler may close the dialog itself before the button's code
// does. Needs a dialog owned by a shared_ptr, because it calls shared_from_this.
void Dialog::doBreak() {
    if (closing())
        return;
    // Finishing a fade-in on the way out must not start the next one.
    const Phase interrupted = _phase;
    // Set before the tween is touched, so closing() already holds for whatever runs from here on.
    // The old phase is kept because it tells which layer was fading.
    _phase = Phase::CLOSING;
    // The interrupted layer jumps to full opacity. If that was the backdrop, the panel stays at
    // alpha 0 and is never seen.
    if (_tween.tweenProgressing()) {
        _tween.stop();
        (interrupted == Phase::BACKDROP_IN ? _backdrop : _panel)->setAlpha(1);
    }
    // From here the dialog as a whole fades, to half opacity, and the completion then removes it.
    _tween.setTarget(shared_from_this());
    _tween.start(FADE_OUT_FRAMES, {{ALPHA, 0.5}});
    const auto stage = _stage.lock();
    const auto previous = _previousFocus.lock();
    // The focus goes back only if the dialog is still on the stage it was opened on and the
    // earlier control still exists.
    if (stage && previous && this->stage() == stage)
        stage->setFocus(previous);
    // Runs as the fade-out begins, not when the dialog is removed.
    _call(onBreak);
}

void Dialog::_call(const Callback& callback) {
    if (callback) {
        // A handler may drop the dialog.
        const auto keepAlive = shared_from_this();
        callback(*this);
    }
}

// The tween's completion handler holds a plain this, so it is cleared along with the tween.
void Dialog::dispose() {
    _escapeListener.reset();
    _tween.stop();
    _tween.onTweenComplete = nullptr;
    Interface::dispose();
}

// --- building the panels

std::shared_ptr<Label> Dialog::_addQuestion(const QString& message, double height) {
    // The question is 600 wide, and the factories that use it centre their buttons on x 300: YES
    // spans 110 to 290 and NO 310 to 490.
    auto question = _panel->addChild(std::make_shared<Label>());
    question->textField->setDefaultTextFormat(captionFormat());
    question->setMultiLine(true);
    question->setText(message);
    question->setGrid(0, 0, 600, height);
    question->update();
    return question;
}

std::shared_ptr<CrystalButton> Dialog::_addButton(const QString& caption, double x, double y, double width,
                                                  double height) {
    auto button = _panel->addChild(std::make_shared<CrystalButton>());
    button->label->setText(caption);
    button->setGrid(x, y, width, height);
    button->update();
    return button;
}

std::shared_ptr<Dialog> Dialog::requestTextInput(const std::shared_ptr<platform::Stage>& stage,
                                                 const QString& message,
                                                 const std::optional<QString>& defaultString) {
    auto dialog = _open(stage);
    Dialog& self = *dialog;
    self._addQuestion(message, 60);
    auto input = self._panel->addChild(std::make_shared<TextInput>());
    input->setGrid(140, 70, 320, 21);
    if (defaultString)
        input->setText(*defaultString);
    input->update();
    auto decide = self._addButton(Localizer::from(QStringLiteral("DECIDE")), 140, 95, 150, 22);
    auto suspend = self._addButton(Localizer::from(QStringLiteral("SUSPEND")), 310, 95, 150, 22);
    // The input stores takeInput in its own onEnter, so a shared pointer in the closure would keep
    // the input alive through itself.
    const std::weak_ptr<TextInput> weakInput = input;
    auto takeInput = [&self, weakInput] {
        const auto typed = weakInput.lock();
        // Enter and the button share this handler; once one of them has started the closing, the
        // other reports nothing more.
        if (self.closing() || !typed)
            return;
        // Called directly and not through _call, because onInput also takes the value.
        if (self.onInput) {
            const auto keepAlive = self.shared_from_this();
            self.onInput(self, typed->text());
        }
        self.doBreak();
    };
    input->onEnter = takeInput;
    decide->onClick = takeInput;
    // Only reports: unlike takeInput it does not call doBreak, so the dialog stays until the
    // caller closes it.
    suspend->onClick = [&self] { self._call(self.onChencel); };
    self._onEscape = suspend->onClick;
    self._show();
    if (stage) {
        stage->setFocus(input->textField);
        // The whole text is selected, so typing replaces the default.
        input->textField->setSelection(0, input->textField->length());
    }
    return dialog;
}

std::shared_ptr<Dialog> Dialog::requestNemricInput(const std::shared_ptr<platform::Stage>& stage,
                                                   const QString& message, double defaultNumber,
                                                   double minNumber, double maxNumber, double stepNumber) {
    auto dialog = _open(stage);
    Dialog& self = *dialog;
    self._addQuestion(message, 50);
    auto stepper = self._panel->addChild(
        std::make_shared<NumberStepper>(defaultNumber, minNumber, maxNumber, stepNumber));
    stepper->setGrid(140, 70, 320, 21);
    stepper->update();
    auto decide = self._addButton(Localizer::from(QStringLiteral("DECIDE")), 140, 95, 150, 22);
    auto suspend = self._addButton(Localizer::from(QStringLiteral("SUSPEND")), 310, 95, 150, 22);
    // Weak for the same reason as in requestTextInput: the stepper holds the closure in onEnter.
    const std::weak_ptr<NumberStepper> weakStepper = stepper;
    auto takeValue = [&self, weakStepper] {
        const auto numbers = weakStepper.lock();
        if (self.closing() || !numbers)
            return;
        if (self.onInput) {
            const auto keepAlive = self.shared_from_this();
            self.onInput(self, numbers->value());
        }
        self.doBreak();
    };
    stepper->onEnter = takeValue;
    decide->onClick = takeValue;
    suspend->onClick = [&self] { self._call(self.onChencel); };
    self._onEscape = suspend->onClick;
    self._show();
    // The focus goes to the text field inside the stepper, so a number can be typed at once.
    if (stage)
        stage->setFocus(stepper->textInput->textField);
    return dialog;
}

// Has no button and no Escape action and leaves the focus where it was, so only a doBreak from
// code closes it.
std::shared_ptr<Dialog> Dialog::splash(const std::shared_ptr<platform::Stage>& stage, const QString& message,
                                       quint32) {
    auto dialog = _open(stage);
    dialog->_addQuestion(message, 50);
    dialog->_show();
    return dialog;
}

std::shared_ptr<Dialog> Dialog::callOK(const std::shared_ptr<platform::Stage>& stage, const QString& message,
                                       const std::optional<QString>& buttonLabel) {
    auto dialog = _open(stage);
    Dialog& self = *dialog;
    self._addQuestion(message, 50);
    // An absent label falls back to the DECIDE text; an empty one is used as given.
    auto ok =
        self._addButton(buttonLabel.value_or(Localizer::from(QStringLiteral("DECIDE"))), 210, 65, 180, 22);
    ok->onClick = [&self] {
        if (self.closing())
            return;
        // The callback runs before the closing starts, so it still finds closing() false.
        self._call(self.onOK);
        self.doBreak();
    };
    self._onEscape = ok->onClick;
    self._show();
    if (stage)
        stage->setFocus(ok);
    return dialog;
}

std::shared_ptr<Dialog> Dialog::askAgreeRule(const std::shared_ptr<platform::Stage>& stage,
                                             const QString& ruleMessage) {
    auto dialog = _open(stage);
    Dialog& self = *dialog;
    auto rules = self._panel->addChild(std::make_shared<TextArea>());
    rules->backgroundStyle.fill = ControlSkin::SURFACE;
    rules->textField->setWordWrap(true);
    rules->setText(ruleMessage);
    rules->setGrid(0, 0, 500, 300);
    rules->update();
    auto agree = self._panel->addChild(std::make_shared<CheckBox>());
    agree->label->setText(Localizer::from(QStringLiteral("AGREE")));
    agree->setGrid(0, 310, 200, 24);
    agree->update();
    auto decide = self._addButton(Localize::trans(QStringLiteral("決定")), 380, 310, 100, 24);
    const std::weak_ptr<CheckBox> weakAgree = agree;
    const std::weak_ptr<CrystalButton> weakDecide = decide;
    // The button takes the pointer only while the rules are agreed to.
    auto applyRule = [weakAgree, weakDecide] {
        const auto box = weakAgree.lock();
        const auto button = weakDecide.lock();
        if (!box || !button)
            return;
        button->setMouseEnabled(box->selected());
        button->setMouseChildren(box->selected());
        button->setAlpha(box->selected() ? 1 : 0.2);
    };
    agree->onSelected = applyRule;
    // Run once by hand, so that the button matches the box before the first click on it.
    applyRule();
    decide->onRelease = [&self, weakAgree] {
        const auto box = weakAgree.lock();
        // The box is checked again at the moment of release, so onAgree depends on its state and
        // not only on the button being disabled.
        if (self.closing() || !box || !box->selected())
            return;
        self._call(self.onAgree);
        self.doBreak();
    };
    self._show();
    return dialog;
}

std::shared_ptr<Dialog> Dialog::callYesOrNo(const std::shared_ptr<platform::Stage>& stage,
                                            const QString& question) {
    auto dialog = _open(stage);
    Dialog& self = *dialog;
    self._addQuestion(question, 50);
    auto yes = self._addButton(Localizer::from(QStringLiteral("YES")), 110, 65, 180, 22);
    auto no = self._addButton(Localizer::from(QStringLiteral("NO")), 310, 65, 180, 22);
    yes->onClick = [&self] {
        if (self.closing())
            return;
        self._call(self.onYes);
        self.doBreak();
    };
    no->onClick = [&self] {
        if (self.closing())
            return;
        self._call(self.onNo);
        self.doBreak();
    };
    self._onEscape = no->onClick;
    self._show();
    // Keys reach the dialog by bubbling up from a focused control, so with NO focused Escape works
    // at once.
    if (stage)
        stage->setFocus(no);
    return dialog;
}

} // namespace vorel
