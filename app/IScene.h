// SPDX-License-Identifier: MIT
#pragma once

#include <QVariantMap>

namespace vorel {

// What the router asks of every screen.
class IScene {
public:
    virtual ~IScene() = default;
    // The screen becomes current; parameter is the record the router passes (may be empty).
    virtual void sceneStart(const QVariantMap& parameter) = 0;
    // The screen stops being current: it releases its connections, timers and views here.
    virtual void sceneExit() = 0;
};

} // namespace vorel
