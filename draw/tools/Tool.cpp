// SPDX-License-Identifier: MIT
#include "draw/tools/Tool.h"

#include "draw/Canvas.h"
#include "platform/display/Stage.h"

namespace vorel {

Tool::Tool(Canvas& canvas) : _canvas(canvas) {}

Tool::~Tool() {
    for (const platform::TimerId id : _outputBuffers)
        platform::Scheduler::current().cancel(id);
}

void Tool::active() {}

void Tool::inactive() {}

void Tool::mouseDown() {
    // A press while a gesture still runs (its release never arrived) starts afresh: the old live
    // stroke and its listeners go first.
    if (isUsing)
        _onBreak();
    _stopFollowing();
    isUsing = true;
}

void Tool::forceBreak() {
    _onBreak();
    // A copy, because the step usually clears _onForceBreak while it runs.
    if (const std::function<void()> step = _onForceBreak)
        step();
    if (enableOutputBuffering) {
        for (const platform::TimerId id : _outputBuffers)
            platform::Scheduler::current().cancel(id);
        _outputBuffers.clear();
    }
}

void Tool::input(const QString& body, platform::Graphics& target) {
    _onInput(body, target);
}

void Tool::_onBreak() {
    isUsing = false;
}

void Tool::_onInput(const QString&, platform::Graphics&) {}

void Tool::_output(const QString& body) {
    if (!enableOutputBuffering) {
        _canvas.output(body);
        return;
    }
    // The tool dies with its canvas and cancels what is pending, so `this` is alive when it runs.
    _outputBuffers.push_back(platform::Scheduler::current().setTimeout(outputBufferTime, [this, body] {
        if (!_outputBuffers.empty())
            _outputBuffers.erase(_outputBuffers.begin());
        _canvas.output(body);
    }));
}

void Tool::_follow(const QString& type, std::function<void()> handler) {
    if (const std::shared_ptr<platform::Stage> stage = _canvas.stage())
        _following.push_back(stage->on(type, std::move(handler)));
}

void Tool::_stopFollowing() {
    _following.clear();
}

} // namespace vorel
