// SPDX-License-Identifier: MIT
#pragma once

#include "draw/Canvas.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/render/Renderer.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QPointF>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace vorel::test {

// A canvas that keeps what its tools hand over instead of sending it.
class RecordingCanvas : public Canvas {
public:
    QStringList records;
    std::vector<std::pair<unsigned int, QPointF>> erased;

    void eraseFromPoint(unsigned int layer, QPointF point) override { erased.emplace_back(layer, point); }
    // Live strokes of the tools and ghosts of records.
    const platform::Sprite& liveLayer() const { return *_temporarySprite; }

protected:
    void _output(const QString& record) override { records.append(record); }
};

// A 1920 x 1080 paper shown at 100 % on a stage of the same size, on virtual time, so stage
// points are canvas points and gestures are exact.
class ToolFixture : public ::testing::Test {
protected:
    static constexpr int WIDTH = 1920;
    static constexpr int HEIGHT = 1080;

    void SetUp() override {
        stage = std::make_shared<platform::Stage>(WIDTH, HEIGHT);
        canvas = std::make_shared<RecordingCanvas>();
        canvas->canvasWidth = WIDTH;
        canvas->canvasHeight = HEIGHT;
        stage->addChild(canvas);
        canvas->setGrid(0, 0, WIDTH, HEIGHT);
        canvas->update();
    }
    void TearDown() override {
        canvas->dispose();
        stage->removeChild(canvas);
    }

    void down(QPointF at) { stage->pointerDown(at); }
    void move(QPointF at) { stage->pointerMove(at); }
    void up(QPointF at) { stage->pointerUp(at); }
    void frames(int count) { time->advanceFrames(count); }
    // Where the canvas sees the pointer at a stage point.
    QPointF canvasPointAt(QPointF at) {
        stage->pointerMove(at);
        return canvas->getMousePoint();
    }

    VirtualTime time;
    std::shared_ptr<platform::Stage> stage;
    std::shared_ptr<RecordingCanvas> canvas;
};

// What a drawn object shows on its own: rendered at 100 % into a transparent image, unpremultiplied.
QImage renderObject(const platform::DisplayObject& object, int width, int height);
// Whether a pixel has any paint, and its alpha.
inline int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}
bool isBlank(const QImage& image);

} // namespace vorel::test
