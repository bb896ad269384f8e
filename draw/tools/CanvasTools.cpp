// SPDX-License-Identifier: MIT
#include "draw/tools/CanvasTools.h"

namespace vorel {

CanvasTools createCanvasTools(Canvas& canvas) {
    CanvasTools set;
    for (int index = 0; index < 5; ++index)
        set.tools.push_back(std::make_unique<Tool>(canvas));
    return set;
}

} // namespace vorel
