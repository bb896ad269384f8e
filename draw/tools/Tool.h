// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vorel::platform {
class Sprite;
}

namespace vorel {

class Canvas;

// A drawing tool of a canvas: it starts on the canvas's pointer-down, follows the pointer on the
// stage by itself until release, paints its live preview into containers of the canvas's live
// layer (Canvas::getTemporarySprite) and hands each finished tool body to the canvas
// (_output → Canvas::output). The same object decodes tool bodies of received records (input).
//
// The canvas owns its tools and outlives them, so the back reference never dangles. A tool that
// registers timers or listeners drops them in its destructor.
class Tool {
public:
    explicit Tool(Canvas& canvas);
    virtual ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // The pointer image shown while the pointer is over the canvas (a CustomCursor identifier).
    std::optional<QString> customCursorID;
    // True exactly while a gesture is in progress: from mouseDown until release or a forced break.
    bool isUsing = false;
    bool enableOutputBuffering = false;
    double outputBufferTime = 50; // ms

    // The tool became, or stopped being, the canvas's active tool.
    virtual void active();
    virtual void inactive();
    // Pointer-down on the canvas: sets isUsing; tools then begin their gesture.
    virtual void mouseDown();
    // Aborts the gesture: _onBreak, then _onForceBreak if set, then drops pending buffered output.
    void forceBreak();
    // Paints a tool body (a record without its three prefix characters) into target.
    void input(const QString& body, platform::Sprite& target);

protected:
    // Ends the gesture (isUsing = false); tools drop their live stroke and stop following here.
    virtual void _onBreak();
    // Decodes body into target; the base paints nothing (the eraser and the colour picker).
    virtual void _onInput(const QString& body, platform::Sprite& target);
    // Hands a finished body to the canvas, at once or after outputBufferTime when buffering.
    void _output(const QString& body);

    Canvas& _canvas;
    std::function<void()> _onForceBreak;
    std::vector<platform::TimerId> _outputBuffers;
};

} // namespace vorel
