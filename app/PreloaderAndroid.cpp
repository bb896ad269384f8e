// SPDX-License-Identifier: MIT
#include "app/PreloaderAndroid.h"

#include "platform/display/Bitmap.h"
#include "platform/display/Stage.h"

#include <QPainter>
#include <QSvgRenderer>

namespace vorel {

// Shows a splash until the application is ready, then replaces itself on the stage with the main
// object. Reaching the stage triggers start, which draws the splash and checks at once; if it is
// too early, a frame callback repeats the check until it passes and finish makes the swap. _done
// and _frameTimer together keep the splash from being set up twice and the swap from running
// twice.
PreloaderAndroid::PreloaderAndroid(std::function<bool()> isLoaded,
                                   std::function<std::shared_ptr<DisplayObject>()> createMain)
    : _isLoaded(std::move(isLoaded)), _createMain(std::move(createMain)) {
    _addedListener = on(platform::Event::ADDED_TO_STAGE, [this](platform::Event& event) {
        // Events for other nodes must not start the splash.
        if (event.target().get() == this)
            start();
    });
}

PreloaderAndroid::~PreloaderAndroid() {
    // The frame callback holds a bare this, so it must not outlive the object; a zero id means
    // none is registered.
    if (_frameTimer)
        platform::Scheduler::current().cancel(_frameTimer);
}

QImage PreloaderAndroid::embedIcon512() {
    QSvgRenderer renderer(QStringLiteral(":/vorel/icon/embedIcon512.svg"));
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the drawing need not cover all of them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

void PreloaderAndroid::start() {
    if (_done || _frameTimer)
        return;
    const std::shared_ptr<platform::Stage> stage = this->stage();
    const double width = stage->stageWidth();
    const double height = stage->stageHeight();
    graphics().beginFill(0xFFFFFF);
    graphics().drawRect(0, 0, width, height);
    graphics().endFill();
    _icon = std::make_shared<platform::Bitmap>(std::make_shared<QImage>(embedIcon512()));
    const QSize iconSize = _icon->image()->size();
    // Centres the icon: in a window 1280 wide, a 512 icon starts at 640 - 256 = 384.
    _icon->setPosition(width / 2 - iconSize.width() / 2.0, height / 2 - iconSize.height() / 2.0);
    addChild(_icon);

    check();
    // The check may already have finished the splash; a timer registered then would have nothing
    // left to do.
    if (!_done)
        _frameTimer = platform::Scheduler::current().onFrame([this] { check(); });
}

void PreloaderAndroid::check() {
    if (_done || !(_isLoaded() && platform::Scheduler::current().now() > MINIMUM_MS))
        return;
    _done = true;
    if (_frameTimer)
        platform::Scheduler::current().cancel(std::exchange(_frameTimer, 0));
    finish();
}

void PreloaderAndroid::finish() {
    removeChild(_icon);
    _icon.reset();
    graphics().clear();
    const std::shared_ptr<platform::Stage> stage = this->stage();
    // Keeps this node alive while it takes itself off the stage.
    const std::shared_ptr<DisplayObject> self = shared_from_this();
    // The main object goes on first, so the stage is not left without either of them.
    stage->addChild(_createMain());
    stage->removeChild(self);
}

} // namespace vorel
