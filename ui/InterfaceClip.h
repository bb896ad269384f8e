// SPDX-License-Identifier: MIT
#pragma once

#include "ui/Interface.h"

namespace vorel {

// Shows one picture stretched to the element's logical size and, when asked, reports pointer
// drags that begin on it; the drag keeps reporting after the pointer leaves the picture.
class InterfaceClip : public Interface {
public:
    explicit InterfaceClip(std::shared_ptr<platform::DisplayObject> picture = nullptr);

    const std::shared_ptr<platform::DisplayObject>& clipSprite() const { return _clipSprite; }
    // Replaces every child by the picture (none: no child).
    void setClipSprite(std::shared_ptr<platform::DisplayObject> picture);
    bool clipMouseEventEnabled() const { return _clipMouseEventEnabled; }
    void setClipMouseEventEnabled(bool enabled);

    std::function<void()> onClipMouseDown;
    std::function<void()> onClipMouseMove;
    std::function<void()> onClipMouseUp;

    void update() override;
    void dispose() override;

protected:
    virtual void _onClipMouseDown();

private:
    void _listenForPress();

    std::shared_ptr<platform::DisplayObject> _clipSprite;
    bool _clipMouseEventEnabled = false;
    platform::Listener _pressListener;
    platform::Listener _dragMoveListener;
    platform::Listener _dragUpListener;
};

} // namespace vorel
