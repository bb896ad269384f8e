// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

#include <memory>

namespace vorel {

// The small tileable light checkerboard shown behind transparent areas (repeated as a fill).
class AlphaLoop {
public:
    static const std::shared_ptr<const QImage>& bitmap();
};

} // namespace vorel
