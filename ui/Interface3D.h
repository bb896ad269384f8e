// SPDX-License-Identifier: MIT
#pragma once

#include "ui/Interface.h"

namespace vorel {

// An element whose content turns in 3D about a pivot, by default its centre: the container sits at
// the pivot and carries the rotations, the content inside it is shifted back so that it stays in
// place while the pivot moves. The perspective projection is centred on the pivot too.
class Interface3D : public Interface {
public:
    Interface3D();

    double focusX() const { return _focusX; }
    void setFocusX(double value);
    double focusY() const { return _focusY; }
    void setFocusY(double value);

    // Moves the pivot and the projection centre to the middle of the logical size.
    void update() override;

protected:
    const std::shared_ptr<platform::Sprite> _container3D;
    const std::shared_ptr<platform::Sprite> _content;

private:
    double _focusX = 0;
    double _focusY = 0;
};

} // namespace vorel
