// SPDX-License-Identifier: MIT
#include "ui/MobileOverlay.h"

namespace vorel {

namespace {

using platform::DisplayObject;
using platform::Easing;
using platform::TweenProperty;

// Runs an overlay from creation to removal: create() builds the object, and _start makes it hold
// itself, subscribes to resizes, lets _initInterface fill the layer and lays it out. removeOveray
// starts the fades, and the end of the veil's fade calls dispose, which empties the members. _grid
// doubles as the mark of a live overlay: layout, removal and disposal stop early without it.
const TweenProperty<DisplayObject> ALPHA{QStringLiteral("alpha"),
                                         [](const DisplayObject& node) { return node.alpha(); },
                                         [](DisplayObject& node, double value) { node.setAlpha(value); }};
const TweenProperty<DisplayObject> X{QStringLiteral("x"), [](const DisplayObject& node) { return node.x(); },
                                     [](DisplayObject& node, double value) { node.setX(value); }};

void showContentRoot(bool visible) {
    if (const auto root = MobileOverlay::mobileContentRoot.lock())
        root->setVisible(visible);
}

} // namespace

std::shared_ptr<MobileOverlay> MobileOverlay::create(const std::shared_ptr<platform::Stage>& stage) {
    std::shared_ptr<MobileOverlay> overlay(new MobileOverlay(stage));
    // Must follow construction: shared_from_this needs an owning shared_ptr, and a virtual call
    // from the constructor would miss a derived _initInterface.
    overlay->_start();
    return overlay;
}

MobileOverlay::MobileOverlay(std::shared_ptr<platform::Stage> stage) : _onStage(std::move(stage)) {}

MobileOverlay::~MobileOverlay() = default;

void MobileOverlay::_start() {
    const auto stage = _onStage.lock();
    if (!stage)
        return;
    // A reference cycle that lasts until dispose moves it out; without a stage it is never formed.
    _keepAlive = shared_from_this();
    _resizeListener = stage->on(platform::Event::RESIZE, [this] { _onStageResize(); });
    _initInterface();
    _onStageResize();
}

void MobileOverlay::_initInterface() {
    _wrappedSprite = _onStage.lock()->addChild(std::make_shared<platform::Sprite>());
    _grid = _wrappedSprite->addChild(std::make_shared<Grid>());
    _grid->setGrid(0, 0, DESIGN_SIZE, DESIGN_SIZE);
    _wrappedSprite->setAlpha(0);
    platform::Tween::to<DisplayObject>(_wrappedSprite, FADE_SECONDS, {{ALPHA, 1}}, Easing::ExpoOut);
    showContentRoot(false);
}

void MobileOverlay::_onStageResize() {
    // Runs before the grid and the veil take the new size.
    if (onStageResize)
        onStageResize();
    const auto stage = _onStage.lock();
    if (!stage || !_grid)
        return;
    const double width = stage->stageWidth();
    const double height = stage->stageHeight();
    _grid->setGrid(0, 0, width, height);
    _grid->update();
    platform::Graphics& veil = _wrappedSprite->graphics();
    // Without clearing, each resize would add another layer: two coats at 0.7 already cover 0.91
    // of what lies beneath.
    veil.clear();
    veil.beginFill(0xFFFFFF, 0.7);
    veil.drawRect(0, 0, width, height);
    veil.endFill();
}

void MobileOverlay::removeOveray() {
    if (!_grid)
        return;
    _resizeListener.reset();
    platform::Tween::to<DisplayObject>(_grid, FADE_SECONDS, {{X, 100}, {ALPHA, 0}}, Easing::ExpoOut);
    showContentRoot(true);
    const auto fade = platform::Tween::to<DisplayObject>(_wrappedSprite, FADE_SECONDS, {{ALPHA, 0}},
                                                         Easing::ExpoOut, FADE_SECONDS);
    // A weak pointer, so the pending fade neither prolongs the overlay's life nor touches one that
    // is already gone.
    fade->onComplete = [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->dispose();
    };
}

void MobileOverlay::dispose() {
    if (!_grid)
        return;
    // Whoever called may hold the last reference only through this object.
    const std::shared_ptr<MobileOverlay> keepAlive = std::move(_keepAlive);
    if (const auto stage = _onStage.lock())
        stage->removeChild(_wrappedSprite);
    _grid->dispose();
    _wrappedSprite.reset();
    _grid.reset();
    _resizeListener.reset();
    _onStage.reset();
}

} // namespace vorel
