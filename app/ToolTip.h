// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Listener.h"
#include "platform/time/Scheduler.h"

#include <QString>

#include <memory>

namespace vorel::platform {
class DisplayObject;
}

namespace vorel {

// The tooltip of an icon-only button, as on a desktop: the pointer resting on the element for
// DELAY_MS shows the system's tooltip with the text of a table key (looked up when shown, so it
// is in the language in force); leaving or pressing the element hides it, so a touch, which
// presses at once, does not leave one behind. The owner keeps the object as long as the element.
class ToolTip {
public:
    static constexpr double DELAY_MS = 700;

    ToolTip(const std::shared_ptr<platform::DisplayObject>& target, QString textKey);
    ~ToolTip();
    ToolTip(const ToolTip&) = delete;
    ToolTip& operator=(const ToolTip&) = delete;

    const QString& textKey() const { return _textKey; }

private:
    void arm();
    void hide();

    std::weak_ptr<platform::DisplayObject> _target;
    QString _textKey;
    platform::TimerId _timer = 0;
    bool _shown = false;
    platform::Listener _overListener;
    platform::Listener _outListener;
    platform::Listener _downListener;
};

} // namespace vorel
