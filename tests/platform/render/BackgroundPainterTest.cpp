// SPDX-License-Identifier: MIT
#include "platform/render/BackgroundPainter.h"

#include "platform/display/Shape.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <memory>

using namespace vorel::platform;

namespace {

std::shared_ptr<Shape> square(double x, unsigned int colour) {
    auto shape = std::make_shared<Shape>();
    shape->graphics().beginFill(colour, 1.0);
    shape->graphics().drawRect(x, 0, 20, 20);
    shape->graphics().endFill();
    shape->getBounds(shape.get());
    return shape;
}

std::shared_ptr<QImage> blank() {
    auto image = std::make_shared<QImage>(40, 20, QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::transparent);
    return image;
}

} // namespace

// Objects are painted in the order they were queued, and the end is announced on this thread.
TEST(BackgroundPainter, PaintsTheQueueInOrderAndAnnouncesTheEnd) {
    // Every pool thread waits at a gate, so the worker starts only after the second square is
    // queued.
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore gate;
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&gate] { gate.acquire(); });
    int finished = 0;
    const auto painter =
        BackgroundPainter::start(blank(), square(0, 0xFF0000), {}, [&](const auto&) { ++finished; });
    EXPECT_TRUE(painter->queue(square(10, 0x0000FF), {}));
    gate.release(pool->maxThreadCount());
    // The gate must outlive every thread that waits at it.
    pool->waitForDone();
    ASSERT_TRUE(vorel::test::waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(painter->picture()->pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(painter->picture()->pixel(15, 5), 0xFF0000FFu) << "the later square lies on top";
    EXPECT_EQ(painter->picture()->pixel(35, 5), 0u);
    EXPECT_FALSE(painter->queue(square(0, 0x00FF00), {})) << "an emptied queue takes nothing more";
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
}

// A dropped painter never announces anything, even when its worker had already finished.
TEST(BackgroundPainter, ADroppedPainterStaysSilent) {
    int finished = 0;
    const auto painter =
        BackgroundPainter::start(blank(), square(0, 0xFF0000), {}, [&](const auto&) { ++finished; });
    painter->drop();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 0);
}
