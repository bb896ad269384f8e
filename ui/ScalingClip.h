// SPDX-License-Identifier: MIT
#pragma once

#include "ui/Interface.h"

#include <QRectF>

namespace vorel {

// Shows one element scaled uniformly to fit its own logical size, centred. The clip keeps the
// logical size it was designed at.
class ScalingClip : public Interface {
public:
    // Records the clip's place and logical size; the caller adds the clip as a child itself.
    void setScalingClip(const std::shared_ptr<Interface>& clip);
    // Without a clip, or with a clip of no area, there is nothing to fit and only the base runs.
    void update() override;

protected:
    std::shared_ptr<Interface> _clip;
    QRectF _defaultClipRect;
};

} // namespace vorel
