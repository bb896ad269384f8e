// SPDX-License-Identifier: MIT
#include "platform/tween/Tween.h"

#include "platform/time/Scheduler.h"

#include <algorithm>

namespace vorel::platform {

// All tweens of one scheduler, advanced together on one frame listener. The listener owns the
// timeline and exists only while tweens run, so an idle application gets no frame ticks from
// here; a scheduler that is replaced (tests install their own) takes its timeline with it.
class Tween::Timeline : public std::enable_shared_from_this<Timeline> {
public:
    explicit Timeline(Scheduler& scheduler) : _scheduler(scheduler) {}

    static std::shared_ptr<Timeline> forCurrentScheduler() {
        static std::weak_ptr<Timeline> latest;
        Scheduler& scheduler = Scheduler::current();
        std::shared_ptr<Timeline> timeline = latest.lock();
        if (!timeline || &timeline->_scheduler != &scheduler) {
            timeline = std::make_shared<Timeline>(scheduler);
            latest = timeline;
        }
        return timeline;
    }

    Scheduler& scheduler() { return _scheduler; }

    void add(const std::shared_ptr<Tween>& tween) {
        for (const std::shared_ptr<Tween>& older : _tweens) {
            if (older->running() && older->sameTarget(*tween))
                older->yieldProperties(*tween);
        }
        _tweens.push_back(tween);
        if (!_frame) {
            // The listener keeps the timeline alive while it is registered.
            _frame = _scheduler.onFrame([self = shared_from_this()] { self->tick(); });
        }
    }

private:
    void tick() {
        const double now = static_cast<double>(_scheduler.now());
        // Tweens created by notifications during this tick take their first step next tick.
        const std::vector<std::shared_ptr<Tween>> snapshot = _tweens;
        for (const std::shared_ptr<Tween>& tween : snapshot) {
            if (tween->running())
                tween->advance(now);
        }
        std::erase_if(_tweens, [](const std::shared_ptr<Tween>& tween) { return !tween->running(); });
        if (_tweens.empty()) {
            _scheduler.cancel(_frame);
            _frame = 0;
        }
    }

    Scheduler& _scheduler;
    TimerId _frame = 0;
    std::vector<std::shared_ptr<Tween>> _tweens;
};

Tween::Tween(std::weak_ptr<void> target, const void* address, std::vector<Step> steps, double createdAt)
    : _target(std::move(target)), _address(address), _steps(std::move(steps)), _stepBegin(createdAt) {
    for (Step& step : _steps) {
        step.seconds = std::max(0.0, step.seconds);
        step.delay = std::max(0.0, step.delay);
    }
}

std::shared_ptr<Tween> Tween::start(const std::shared_ptr<void>& target, std::vector<Step> steps) {
    std::shared_ptr<Timeline> timeline = Timeline::forCurrentScheduler();
    const double now = static_cast<double>(timeline->scheduler().now());
    std::shared_ptr<Tween> tween(new Tween(target, target.get(), std::move(steps), now));
    timeline->add(tween);
    return tween;
}

void Tween::kill() {
    if (_state == State::Running)
        _state = State::Killed;
}

bool Tween::sameTarget(const Tween& other) const {
    // The address tells apart members of one object; the owner tells apart objects that
    // happen to reuse the address of a dead one.
    return _address == other._address && !_target.owner_before(other._target) &&
           !other._target.owner_before(_target);
}

void Tween::yieldProperties(const Tween& newer) {
    bool animatesSomething = false;
    for (Step& step : _steps) {
        std::erase_if(step.channels, [&newer](const Channel& channel) {
            return std::ranges::any_of(newer._steps, [&channel](const Step& newerStep) {
                return std::ranges::any_of(newerStep.channels, [&channel](const Channel& taken) {
                    return taken.name == channel.name;
                });
            });
        });
        animatesSomething = animatesSomething || !step.channels.empty();
    }
    if (!animatesSomething)
        kill();
}

bool Tween::notify(const std::function<void()>& notification) {
    if (notification) {
        // A copy, so that the notification may replace or clear itself.
        const std::function<void()> call = notification;
        call();
    }
    return _state == State::Running;
}

void Tween::advance(double now) {
    // Held for the whole step so that a notification dropping the target cannot pull it away
    // while values are still being written.
    const std::shared_ptr<void> target = _target.lock();
    if (!target) {
        _state = State::Killed;
        return;
    }
    bool changed = false;
    while (_stepIndex < _steps.size()) {
        Step& step = _steps[_stepIndex];
        const double playAt = _stepBegin + step.delay * 1000;
        if (now < playAt)
            break;
        if (!step.started) {
            step.started = true;
            for (Channel& channel : step.channels)
                channel.from = channel.get(target.get());
            if (!_started) {
                _started = true;
                if (!notify(onStart))
                    return;
            }
        }
        const double endAt = playAt + step.seconds * 1000;
        changed = true;
        if (now >= endAt) {
            for (Channel& channel : step.channels)
                channel.set(target.get(), channel.to);
            _stepBegin = endAt;
            ++_stepIndex;
            continue;
        }
        const double progress = ease(step.easing, (now - playAt) / (endAt - playAt));
        for (Channel& channel : step.channels)
            channel.set(target.get(), channel.from + (channel.to - channel.from) * progress);
        break;
    }
    if (changed && !notify(onUpdate))
        return;
    if (_stepIndex == _steps.size()) {
        _state = State::Completed;
        notify(onComplete);
    }
}

} // namespace vorel::platform
