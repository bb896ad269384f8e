// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Sprite.h"
#include "platform/time/Scheduler.h"

#include <QString>

#include <functional>
#include <memory>

namespace vorel::platform {
class TextField;
}

namespace vorel {

// A name label next to another user's newest stroke: fully visible for 4 s after activate(), half
// transparent for the next 4 s, then hidden, and onHidden is called.
class Cursor : public platform::Sprite {
public:
    static constexpr double SUB_ALPHA = 0.5;
    static constexpr double TIMER_DELAY = 4000; // ms

    explicit Cursor(const QString& text);
    ~Cursor() override;

    const QString text;
    int defaultX = 0;
    int defaultY = 0;
    std::function<void()> onHidden;

    // Fully opaque and visible; the fading restarts from now.
    void activate();
    void dispose();

private:
    void _onTimer();

    std::shared_ptr<platform::TextField> _textField;
    platform::TimerId _timer = 0;
};

} // namespace vorel
