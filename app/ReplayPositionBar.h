// SPDX-License-Identifier: MIT
#pragma once

#include "ui/Interface.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace vorel {

class InterfaceClip;

// The replay's place in its log as a horizontal bar, one step per message: the part replayed so
// far is filled. Pressing or dragging along it asks for the message under the pointer.
class ReplayPositionBar : public Interface {
public:
    ReplayPositionBar();

    void setRange(std::size_t position, std::size_t length);
    std::size_t position() const { return _position; }
    std::size_t length() const { return _length; }

    // The position the pointer asks for, from 0 (nothing replayed) to the length.
    std::function<void(std::size_t position)> onSeek;

    void update() override;
    void dispose() override;

private:
    void seekToPointer();
    void draw();

    const std::shared_ptr<platform::Sprite> _picture;
    const std::shared_ptr<InterfaceClip> _clip;
    std::size_t _position = 0;
    std::size_t _length = 0;
};

} // namespace vorel
