// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Event.h"

#include <QVariantMap>

#include <optional>

namespace vorel {

// A screen asks the router for another screen. The parameter's "label" names the wish; the
// router knows "openJvorel2", "openLogPlayer", "openBrowser" and "backBrowser".
class SceneIntentEvent : public platform::Event {
public:
    static inline const QString SCENE_INTENT = QStringLiteral("sceneIntent");

    // Neither bubbles nor can be cancelled.
    explicit SceneIntentEvent(QVariantMap parameter = {})
        : Event(SCENE_INTENT, false, false), parameter(std::move(parameter)) {}

    QVariantMap parameter;

    static SceneIntentEvent sceneIntentEvent(std::optional<QVariantMap> parameter = std::nullopt) {
        return SceneIntentEvent(parameter.value_or(QVariantMap()));
    }
};

} // namespace vorel
