// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorel::platform {
class DisplayObject;
}

namespace vorel {

// The frame-counted value tween of the canvas, the chat view and the dialogs. Not to be confused
// with platform::Tween (platform/tween/Tween.h), the tweening engine timed in seconds with its
// easings, sequences and overwrite rules, on which the tiles and overlays move.
//
// Animates a few numeric properties of one display object to target values over a fixed number
// of frames, one step per frame tick, on a fixed ease-out curve whose first step already covers a
// fifth of the way. Property names: "alpha", "x", "y", "scaleX", "scaleY", "rotation".
class Tween {
public:
    using Params = std::map<QString, double>;

    // Called after every step but the last.
    std::function<void()> onProgress;
    // Called once the properties hold their targets. The tween is idle by then, so the handler
    // may start it again or destroy it.
    std::function<void()> onTweenComplete;

    // The target is held weakly: a tween never keeps its object alive, and a tween whose object
    // has gone stops at the next tick without completing.
    explicit Tween(const std::shared_ptr<platform::DisplayObject>& target);
    ~Tween();
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    std::shared_ptr<platform::DisplayObject> target() const { return _target.lock(); }
    void setTarget(const std::shared_ptr<platform::DisplayObject>& target) { _target = target; }
    bool tweenProgressing() const { return _tweenProgressing; }

    // Ignored while running. A property named in defaultParam jumps to that value at once and
    // starts from it; the others start from their current values. A frame count of 0 counts as 1.
    void start(unsigned frame, const Params& toParam,
               const std::optional<Params>& defaultParam = std::nullopt);
    // Leaves the properties where they are, without completion.
    void stop();
    // Sets the targets at once and completes.
    void forceComplete();

    // The progress of each of the frames steps: 1 - 0.8 (1 - t)^4 for t from 0 to 1.
    static std::vector<double> easingTable(unsigned frames);

protected:
    std::weak_ptr<platform::DisplayObject> _target;
    Params _startParam;
    Params _toParam;
    unsigned _frame = 0;
    unsigned _toFrame = 0;
    std::vector<double> _bezierStream;
    bool _tweenProgressing = false;

private:
    void step();
    void complete();
    void stopTicks();

    platform::TimerId _frameListener = 0;
};

} // namespace vorel
