// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Listener.h"
#include "platform/time/Scheduler.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vorel::platform {
class Graphics;
}

namespace vorel {

class Canvas;

// A drawing tool of a canvas: it starts on the canvas's pointer-down, follows the pointer on the
// stage by itself until release (so it keeps following outside the canvas element), paints its
// live preview into containers of the canvas's live layer (Canvas::getTemporarySprite) and hands
// each finished tool body to the canvas (_output → Canvas::output). The same object decodes tool
// bodies of received records (input); the sender's ghost is painted by that same decoder.
//
// The canvas owns its tools and outlives them, so the back reference never dangles. A tool drops
// its timers and listeners in its destructor.
class Tool {
public:
    explicit Tool(Canvas& canvas);
    virtual ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // The pointer image shown while the pointer is over the canvas (a CustomCursor identifier).
    std::optional<QString> customCursorID;
    // True exactly while a gesture is in progress: from mouseDown until release or a forced
    // break. The room client relies on it to withdraw an interrupted stroke.
    bool isUsing = false;
    // Finished bodies reach the canvas after outputBufferTime milliseconds instead of at once.
    bool enableOutputBuffering = false;
    double outputBufferTime = 50;

    // The tool became, or stopped being, the canvas's active tool.
    virtual void active();
    virtual void inactive();
    // Pointer-down on the canvas: sets isUsing; tools then begin their gesture.
    virtual void mouseDown();
    // Aborts the gesture: _onBreak, then _onForceBreak if set, then drops pending buffered output.
    void forceBreak();
    // Paints a tool body (a record without its three prefix characters) into target. Never
    // fails, whatever the body holds.
    void input(const QString& body, platform::Graphics& target);

    // The RGB part and the opacity of a 32-bit ARGB colour, as every tool paints it.
    static unsigned int rgbOf(std::uint32_t color) { return color & 0xFFFFFF; }
    static double opacityOf(std::uint32_t color) { return ((color >> 24) & 255) / 255.0; }

protected:
    // Ends the gesture (isUsing = false); tools drop their live stroke and stop following here.
    virtual void _onBreak();
    // Decodes body into target; the base paints nothing (the eraser and the colour picker).
    virtual void _onInput(const QString& body, platform::Graphics& target);
    // Hands a finished body to the canvas, at once or after outputBufferTime when buffering.
    void _output(const QString& body);

    // Runs handler on every event of type on the canvas's stage, until _stopFollowing.
    void _follow(const QString& type, std::function<void()> handler);
    void _stopFollowing();

    Canvas& _canvas;
    // An extra step of a forced break, run after the break itself (the eraser finishes its walk).
    std::function<void()> _onForceBreak;
    // Pending delayed hand-overs, oldest first.
    std::vector<platform::TimerId> _outputBuffers;

private:
    std::vector<platform::Listener> _following;
};

} // namespace vorel
