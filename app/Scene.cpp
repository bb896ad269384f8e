// SPDX-License-Identifier: MIT
#include "app/Scene.h"

#include "app/SceneIntentEvent.h"
#include "platform/display/KeyEvent.h"
#include "platform/time/Scheduler.h"

namespace vorel {

void Scene::sceneStart(const QVariantMap&) {
    _current = true;
    listenForKeys();
}

void Scene::sceneExit() {
    _current = false;
    _keyListener.reset();
}

void Scene::raiseIntentLater(QVariantMap parameter) {
    const std::weak_ptr<Scene> self = std::static_pointer_cast<Scene>(shared_from_this());
    platform::Scheduler::current().setTimeout(0, [self, parameter = std::move(parameter)] {
        const std::shared_ptr<Scene> scene = self.lock();
        if (!scene || !scene->_current)
            return;
        SceneIntentEvent event(parameter);
        scene->dispatchEvent(event);
    });
}

void Scene::nativeApplication_onKeyDownHandler(platform::KeyEvent&) {}

void Scene::stage_resizeHandler(platform::Event&) {}

// Keys go to the focused node and bubble up to the stage, so the stage hears all of them.
void Scene::listenForKeys() {
    const std::shared_ptr<platform::Stage> stage = _onStage.lock();
    if (!_current || !stage || _keyListener.active())
        return;
    _keyListener = stage->on(platform::KeyEvent::DOWN, [this](platform::Event& event) {
        nativeApplication_onKeyDownHandler(static_cast<platform::KeyEvent&>(event));
    });
}

void Scene::_onAddedStage() {
    Interface::_onAddedStage();
    if (const std::shared_ptr<platform::Stage> stage = _onStage.lock())
        _resizeListener = stage->on(platform::Event::RESIZE,
                                    [this](platform::Event& event) { stage_resizeHandler(event); });
    // A screen started before it reached the stage starts hearing keys now.
    listenForKeys();
}

void Scene::_onRemovedStage() {
    _keyListener.reset();
    _resizeListener.reset();
    Interface::_onRemovedStage();
}

} // namespace vorel
