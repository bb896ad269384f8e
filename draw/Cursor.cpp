// SPDX-License-Identifier: MIT
#include "draw/Cursor.h"

#include "platform/text/TextField.h"

namespace vorel {

// Builds a small text label that ignores the mouse and fades out on a repeating timer. Each
// activate() restarts the fade, and _onTimer() lowers the alpha until it reaches 0, then stops the
// timer and reports through onHidden. That report uses shared_from_this(), so the label must be
// owned by a shared_ptr.
Cursor::Cursor(const QString& labelText) : text(labelText) {
    setMouseEnabled(false);
    setMouseChildren(false);
    _textField = std::make_shared<platform::TextField>();
    _textField->setDefaultTextFormat(
        platform::TextFormat(platform::TextFormat::sansSerifFamily(), 10, 0x000000));
    _textField->setAutoSize(platform::TextFieldAutoSize::LEFT);
    _textField->setSelectable(false);
    _textField->setMouseEnabled(false);
    _textField->setBackground(true);
    _textField->setBackgroundColor(0xFFFFFF);
    _textField->setBorder(true);
    _textField->setAlpha(0.8);
    _textField->setText(text);
    addChild(_textField);
}

Cursor::~Cursor() {
    dispose();
}

void Cursor::activate() {
    setAlpha(1);
    setVisible(true);
    platform::Scheduler& scheduler = platform::Scheduler::current();
    // Without this a second activate() would leave two intervals running and the label would fade
    // too early.
    if (_timer != 0)
        scheduler.cancel(_timer);
    _timer = scheduler.setInterval(TIMER_DELAY, [this] { _onTimer(); });
}

void Cursor::_onTimer() {
    setAlpha(alpha() - SUB_ALPHA);
    if (alpha() > 0)
        return;
    setVisible(false);
    platform::Scheduler::current().cancel(_timer);
    _timer = 0;
    // The owner usually drops the label from here.
    const auto keepAlive = shared_from_this();
    if (onHidden)
        onHidden();
}

// The interval captures this, so it must be cancelled before the label goes. Clearing the id and
// checking the parent let the destructor repeat the call.
void Cursor::dispose() {
    if (_timer != 0)
        platform::Scheduler::current().cancel(_timer);
    _timer = 0;
    if (_textField && _textField->parent())
        removeChild(_textField);
}

} // namespace vorel
