// SPDX-License-Identifier: MIT
#pragma once

#include "draw/Canvas.h"
#include "draw/XBase.h"
#include "draw/tools/Tool.h"
#include "platform/display/Stage.h"
#include "tests/support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace vorel::test {

// A tool with a body that is easy to write by hand: "x,y,w,h,argb" in decimal paints one filled
// rectangle (canvas units). A gesture sends a 10 by 10 square at the pointer-down point on release.
class RectTool : public Tool {
public:
    using Tool::Tool;

    static QString body(double x, double y, double w, double h, quint32 argb) {
        return QStringLiteral("%1,%2,%3,%4,%5").arg(x).arg(y).arg(w).arg(h).arg(argb);
    }

    void mouseDown() override {
        Tool::mouseDown();
        _start = _canvas.getMousePoint();
        const auto stage = _canvas.stage();
        _upListener = stage->on(platform::PointerEvent::UP, [this] {
            _onBreak();
            _output(body(_start.x(), _start.y(), 10, 10, _canvas.color));
        });
    }

protected:
    void _onBreak() override {
        Tool::_onBreak();
        _upListener.reset();
    }
    void _onInput(const QString& text, platform::Graphics& target) override {
        const QStringList parts = text.split(',');
        if (parts.size() != 5)
            return;
        const quint32 argb = parts[4].toUInt();
        target.beginFill(argb & 0xFFFFFF, (argb >> 24) / 255.0);
        target.drawRect(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
        target.endFill();
    }

private:
    QPointF _start;
    platform::Listener _upListener;
};

// Replaces the pencil (index 0) and the brush (index 4) by RectTools so that the canvas's own
// behaviour can be checked on shapes known to the pixel.
template <class Base> class RectCanvas : public Base {
public:
    RectCanvas() {
        this->_tools[0] = std::make_unique<RectTool>(*this);
        this->_tools[4] = std::make_unique<RectTool>(*this);
        this->_activeTool = this->_tools[0].get();
    }
    QStringList sent;
    using Base::_ghostSprite;
    using Base::_mobilePreviewSprite;
    using Base::_temporarySprite;
    using Base::_vectorSprite;

protected:
    void _output(const QString& record) override {
        Base::_output(record);
        sent << record;
    }
};

// A record for the rect tool: layer, tool and blend prefix, then the body.
inline QString rectRecord(int layer, int blend, double x, double y, double w, double h, quint32 argb,
                          int tool = 0) {
    return XBase::encode(layer) + XBase::encode(tool) + XBase::encode(blend) +
           RectTool::body(x, y, w, h, argb);
}

// The colour of a pixel as unpremultiplied ARGB.
inline quint32 pixelAt(const QImage& image, int x, int y) {
    return qUnpremultiply(image.pixel(x, y));
}

} // namespace vorel::test
