// SPDX-License-Identifier: MIT
#pragma once

#include "platform/tween/Easing.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorel::platform {

// One number of a target of type T that tweens can animate. Two tweens of the same target
// conflict when they name the same property; getters and setters never see a dead target.
template <class T> struct TweenProperty {
    TweenProperty(QString name, std::function<double(const T&)> get, std::function<void(T&, double)> set)
        : name(std::move(name)), get(std::move(get)), set(std::move(set)) {}
    // A property of a base class serves for every class derived from it.
    template <class Base>
    requires(std::is_base_of_v<Base, T> && !std::is_same_v<Base, T>)
        TweenProperty(const TweenProperty<Base>& property)
        : name(property.name), get(property.get), set(property.set) {}

    QString name;
    std::function<double(const T&)> get;
    std::function<void(T&, double)> set;
};

// Where a property goes in one step.
template <class T> struct TweenValue {
    TweenProperty<T> property;
    double to = 0;
};

// One step of a tween: after `delay` seconds, move the values from wherever they are at that
// moment to their targets over `seconds`. A step of 0 seconds sets its values at once.
template <class T> struct TweenStep {
    double seconds = 0;
    std::vector<TweenValue<T>> values;
    Easing easing = Easing::Linear;
    double delay = 0;
};

// The tweening engine, timed in seconds. Not to be confused with vorel::Tween (draw/Tween.h), the
// fixed-curve animation that counts frames, which the canvas, the chat view and the dialogs use.
//
// A running animation of numeric properties of one object, advanced on the scheduler's frame
// ticks and timed by its clock. Nothing happens while the call that creates it runs: the owner
// sets the notifications afterwards, and the first step is taken on the next frame tick.
//
// A tween holds its target weakly: a destroyed target silently stops its tweens. A new tween
// takes over every property it names from the older tweens of the same target, which then
// leave those properties alone; an older tween left with nothing to animate stops silently.
// The engine keeps running tweens alive, so a caller may drop the handle.
class Tween {
public:
    template <class T>
    static std::shared_ptr<Tween> to(const std::shared_ptr<T>& target, double seconds,
                                     std::vector<TweenValue<T>> values, Easing easing = Easing::Linear,
                                     double delay = 0) {
        std::vector<TweenStep<T>> steps;
        steps.push_back(TweenStep<T>{seconds, std::move(values), easing, delay});
        return sequence(target, std::move(steps));
    }

    // Steps run one after another; each starts when the previous one ends, from the values it left.
    template <class T>
    static std::shared_ptr<Tween> sequence(const std::shared_ptr<T>& target,
                                           std::vector<TweenStep<T>> steps) {
        std::vector<Step> erased;
        erased.reserve(steps.size());
        for (TweenStep<T>& step : steps) {
            Step& out = erased.emplace_back();
            out.seconds = step.seconds;
            out.delay = step.delay;
            out.easing = step.easing;
            for (TweenValue<T>& value : step.values) {
                Channel& channel = out.channels.emplace_back();
                channel.name = value.property.name;
                channel.to = value.to;
                channel.get = [get = std::move(value.property.get)](const void* object) {
                    return get(*static_cast<const T*>(object));
                };
                channel.set = [set = std::move(value.property.set)](void* object, double v) {
                    set(*static_cast<T*>(object), v);
                };
            }
        }
        return start(std::shared_ptr<void>(target, const_cast<std::remove_const_t<T>*>(target.get())),
                     std::move(erased));
    }

    // When the first step begins to play (after its delay).
    std::function<void()> onStart;
    // After every frame tick that changed the values.
    std::function<void()> onUpdate;
    // Once, after the last step has set its exact target values.
    std::function<void()> onComplete;

    // Stops where it is; no notification follows.
    void kill();
    // Neither completed, killed, overwritten nor orphaned by its target.
    bool running() const { return _state == State::Running; }

private:
    struct Channel {
        QString name;
        std::function<double(const void*)> get;
        std::function<void(void*, double)> set;
        double from = 0;
        double to = 0;
    };
    struct Step {
        double seconds = 0;
        double delay = 0;
        Easing easing = Easing::Linear;
        std::vector<Channel> channels;
        bool started = false;
    };
    enum class State { Running, Completed, Killed };
    class Timeline;

    Tween(std::weak_ptr<void> target, const void* address, std::vector<Step> steps, double createdAt);
    static std::shared_ptr<Tween> start(const std::shared_ptr<void>& target, std::vector<Step> steps);

    bool sameTarget(const Tween& other) const;
    // Gives up the properties that a newer tween of the same target animates.
    void yieldProperties(const Tween& newer);
    void advance(double now);
    // Returns false when the notification stopped the tween.
    bool notify(const std::function<void()>& notification);

    std::weak_ptr<void> _target;
    const void* _address = nullptr; // identity only, never dereferenced
    std::vector<Step> _steps;
    std::size_t _stepIndex = 0;
    double _stepBegin = 0; // ms on the scheduler's clock
    bool _started = false;
    State _state = State::Running;
};

} // namespace vorel::platform
