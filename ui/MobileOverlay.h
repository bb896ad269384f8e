// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/tween/Tween.h"
#include "ui/Grid.h"

#include <memory>

namespace vorel {

// The touch-style full-screen layer over everything on the stage: a white veil with its own
// anchor grid (design size 400 x 400) that follows the stage's size. It fades in when created and
// slides and fades away on removeOveray.
//
// A shown overlay keeps itself alive until it is disposed, so its owner may drop it once it has
// set the callbacks. Create overlays with create(); derived overlays add their controls in
// _initInterface.
class MobileOverlay : public std::enable_shared_from_this<MobileOverlay> {
public:
    static constexpr double DESIGN_SIZE = 400;
    static constexpr double FADE_SECONDS = 0.3;

    // Hidden while an overlay is up, shown again when it goes (none by default).
    static inline std::weak_ptr<platform::DisplayObject> mobileContentRoot;

    // Without a stage the overlay is inert.
    static std::shared_ptr<MobileOverlay> create(const std::shared_ptr<platform::Stage>& stage);
    virtual ~MobileOverlay();
    MobileOverlay(const MobileOverlay&) = delete;
    MobileOverlay& operator=(const MobileOverlay&) = delete;

    std::function<void()> onStageResize;

    // Slides the grid away and fades everything out, then disposes. Calling it again restarts the
    // fades; once disposed it does nothing.
    void removeOveray();
    // Takes the layer off the stage at once and forgets it.
    void dispose();

    // None once disposed.
    std::shared_ptr<platform::Stage> stage() const { return _onStage.lock(); }
    const std::shared_ptr<platform::Sprite>& wrappedSprite() const { return _wrappedSprite; }
    const std::shared_ptr<Grid>& grid() const { return _grid; }

protected:
    explicit MobileOverlay(std::shared_ptr<platform::Stage> stage);
    // Subscribes to resizes, builds the layer and lays it out once.
    void _start();
    // Overrides call the base first, then add their controls to the grid.
    virtual void _initInterface();
    virtual void _onStageResize();

    std::weak_ptr<platform::Stage> _onStage;
    std::shared_ptr<platform::Sprite> _wrappedSprite;
    std::shared_ptr<Grid> _grid;

private:
    platform::Listener _resizeListener;
    std::shared_ptr<MobileOverlay> _keepAlive;
};

} // namespace vorel
