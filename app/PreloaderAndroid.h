// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Sprite.h"
#include "platform/time/Scheduler.h"

#include <QImage>

#include <functional>
#include <memory>

namespace vorel {

namespace platform {
class Bitmap;
}

// The start-up splash: white over the whole window with the application icon centred, until the
// application is loaded and more than MINIMUM_MS have passed since the process started. It then
// makes the main object, puts it on the stage and leaves.
class PreloaderAndroid : public platform::Sprite {
public:
    static constexpr std::int64_t MINIMUM_MS = 500;

    // isLoaded: whether everything the application needs is there (the host's window is up);
    // createMain: builds the main object.
    PreloaderAndroid(std::function<bool()> isLoaded,
                     std::function<std::shared_ptr<DisplayObject>()> createMain);
    ~PreloaderAndroid() override;

    // The icon that ships inside the application, at its own size.
    static QImage embedIcon512();

private:
    void start();
    void check();
    void finish();

    std::function<bool()> _isLoaded;
    std::function<std::shared_ptr<DisplayObject>()> _createMain;
    std::shared_ptr<platform::Bitmap> _icon;
    platform::TimerId _frameTimer = 0;
    bool _done = false;
    platform::Listener _addedListener;
};

} // namespace vorel
