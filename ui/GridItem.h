// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>

namespace vorel {

class Interface;

// How one content of a grid is anchored: the corner its position keeps its offset from (from),
// the edges its far edges keep their distance to (to), and the distances captured when it was
// added.
struct GridItem {
    std::shared_ptr<Interface> content;
    QString from;
    QString to;
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
};

} // namespace vorel
