// SPDX-License-Identifier: MIT
#include "draw/Tween.h"

#include "platform/display/DisplayObject.h"

#include <cmath>
#include <stdexcept>

namespace vorel {

namespace {

using platform::DisplayObject;

// Moves named properties of a display object along a precomputed curve, using a table that pairs
// each name with its getter and setter. start() records the start values and registers a frame
// listener, step() applies one table entry per tick, and complete() sets the exact targets, goes
// idle and then notifies. The object is locked afresh at each use, since it may be gone by then.
struct Property {
    double (DisplayObject::*get)() const;
    void (DisplayObject::*set)(double);
};

const Property& property(const QString& name) {
    static const std::map<QString, Property> properties = {
        {QStringLiteral("alpha"), {&DisplayObject::alpha, &DisplayObject::setAlpha}},
        {QStringLiteral("x"), {&DisplayObject::x, &DisplayObject::setX}},
        {QStringLiteral("y"), {&DisplayObject::y, &DisplayObject::setY}},
        {QStringLiteral("scaleX"), {&DisplayObject::scaleX, &DisplayObject::setScaleX}},
        {QStringLiteral("scaleY"), {&DisplayObject::scaleY, &DisplayObject::setScaleY}},
        {QStringLiteral("rotation"), {&DisplayObject::rotation, &DisplayObject::setRotation}},
    };
    const auto found = properties.find(name);
    if (found == properties.end())
        throw std::invalid_argument("Tween cannot animate the property " + name.toStdString());
    return found->second;
}

void setProperty(DisplayObject& target, const QString& name, double value) {
    (target.*property(name).set)(value);
}

} // namespace

Tween::Tween(const std::shared_ptr<platform::DisplayObject>& target) : _target(target) {}

Tween::~Tween() {
    stopTicks();
}

std::vector<double> Tween::easingTable(unsigned frames) {
    // A degree-4 Bezier curve with the control values 0.2, 1, 1, 1, 1 reduces to this form; written
    // so that the first step is exactly 0.2 and the last exactly 1.
    std::vector<double> table(frames);
    // Three frames give t = 0, 0.5 and 1, so the progress is 0.2, 0.95 and 1. A single frame uses
    // t = 0, which avoids dividing by zero.
    for (unsigned j = 0; j < frames; ++j) {
        const double t = frames > 1 ? static_cast<double>(j) / (frames - 1) : 0.0;
        table[j] = 0.2 + 0.8 * (1.0 - std::pow(1.0 - t, 4));
    }
    return table;
}

void Tween::start(unsigned frame, const Params& toParam, const std::optional<Params>& defaultParam) {
    if (_tweenProgressing)
        return;
    // With the object gone the tween stays idle and onTweenComplete is not called.
    const std::shared_ptr<DisplayObject> target = _target.lock();
    if (!target)
        return;
    // Reject unknown names before anything moves.
    for (const auto& [name, value] : toParam)
        property(name);

    _frame = 0;
    _toFrame = std::max(frame, 1u);
    _toParam = toParam;
    _startParam.clear();
    for (const auto& [name, value] : toParam) {
        const bool given = defaultParam && defaultParam->contains(name);
        if (given)
            setProperty(*target, name, defaultParam->at(name));
        // A given default is stored as passed rather than read back, so the curve starts from
        // exactly that number.
        _startParam[name] = given ? defaultParam->at(name) : ((*target).*property(name).get)();
    }
    _bezierStream = easingTable(_toFrame);
    _frameListener = platform::Scheduler::current().onFrame([this] { step(); });
    _tweenProgressing = true;
}

void Tween::step() {
    const std::shared_ptr<DisplayObject> target = _target.lock();
    if (!target) {
        stop();
        return;
    }
    // From 0 to 100 in three frames the values are 20, 95 and 100. With one frame the value is set
    // to 20, and complete() sets 100 within the same tick.
    const double progress = _bezierStream[_frame];
    for (const auto& [name, to] : _toParam) {
        const double from = _startParam[name];
        setProperty(*target, name, from + (to - from) * progress);
    }
    ++_frame;
    if (_frame >= _toFrame)
        complete();
    else if (onProgress)
        onProgress();
}

void Tween::stop() {
    stopTicks();
    _tweenProgressing = false;
}

// Also acts on an idle tween: the targets of the last start() are set again and onTweenComplete is
// called. Before any start() there are no targets and only the callback runs.
void Tween::forceComplete() {
    complete();
}

void Tween::complete() {
    _frame = 0;
    // If the object is gone, the properties are skipped but completion is still reported.
    if (const std::shared_ptr<DisplayObject> target = _target.lock()) {
        for (const auto& [name, to] : _toParam)
            setProperty(*target, name, to);
    }
    // Must come before the callback, because start() returns at once while _tweenProgressing is
    // set and a restart from the handler would be lost.
    stop();
    if (onTweenComplete)
        onTweenComplete();
}

// The listener captures this, so the destructor calls this too. An id of 0 means none is
// registered, which makes repeated calls harmless.
void Tween::stopTicks() {
    if (_frameListener == 0)
        return;
    platform::Scheduler::current().cancel(_frameListener);
    _frameListener = 0;
}

} // namespace vorel
