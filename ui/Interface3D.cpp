// SPDX-License-Identifier: MIT
#include "ui/Interface3D.h"

namespace vorel {

// Nests a content sprite in a container sprite and gives them opposite offsets, so unrotated
// content stays where it was wherever the pivot goes. For a 200 by 100 element, update puts the
// container at 100, 50 and the content at -100, -50.
Interface3D::Interface3D()
    : _container3D(std::make_shared<platform::Sprite>()), _content(std::make_shared<platform::Sprite>()) {
    addChild(_container3D);
    _container3D->addChild(_content);
}

void Interface3D::setFocusX(double value) {
    if (value == _focusX)
        return;
    _focusX = value;
    _container3D->setX(value);
    _content->setX(-value);
}

void Interface3D::setFocusY(double value) {
    if (value == _focusY)
        return;
    _focusY = value;
    _container3D->setY(value);
    _content->setY(-value);
}

void Interface3D::update() {
    Interface::update();
    setFocusX(interfaceWidth / 2.0);
    setFocusY(interfaceHeight / 2.0);
    _container3D->setProjectionCenter(QPointF(_focusX, _focusY));
}

} // namespace vorel
