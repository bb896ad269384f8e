// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

namespace vorel::platform {
class Shape;
}

namespace vorel {

// The pictures on the screens' icon buttons, drawn as vectors so they stay sharp at any size.
// Each is drawn in a 40 x 40 box in dark grey; buttons fit them into themselves.
class ScreenIcons {
public:
    static constexpr double SIZE = 40;

    static std::shared_ptr<platform::Shape> back();
    static std::shared_ptr<platform::Shape> reload();
    static std::shared_ptr<platform::Shape> undo();
    static std::shared_ptr<platform::Shape> fullUndo();
    static std::shared_ptr<platform::Shape> fitToView();
    static std::shared_ptr<platform::Shape> screenshot();
    static std::shared_ptr<platform::Shape> userList();
    static std::shared_ptr<platform::Shape> nameCursor();
    static std::shared_ptr<platform::Shape> chat();
    static std::shared_ptr<platform::Shape> exit();
    static std::shared_ptr<platform::Shape> play();
    static std::shared_ptr<platform::Shape> pause();
    static std::shared_ptr<platform::Shape> pencil();
    static std::shared_ptr<platform::Shape> fill();
    static std::shared_ptr<platform::Shape> eraser();
    static std::shared_ptr<platform::Shape> colourPicker();
};

} // namespace vorel
