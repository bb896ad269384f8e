// SPDX-License-Identifier: MIT
#pragma once

#include "draw/tools/Tool.h"

#include <memory>
#include <vector>

namespace vorel {

class Pencil;
class Fill;
class Eraser;
class Syringe;
class Brush;

// The five tools of a canvas, in the index order of the stroke record format: 0 pencil, 1 fill,
// 2 eraser, 3 colour picker, 4 brush. The typed pointers point into `tools`.
struct CanvasTools {
    std::vector<std::unique_ptr<Tool>> tools;
    Pencil* pencil = nullptr;
    Fill* fill = nullptr;
    Eraser* eraser = nullptr;
    Syringe* syringe = nullptr;
    Brush* brush = nullptr;
};

// Builds the tools for canvas. The tools' own file fills this in; until the five tools are
// written it returns plain Tools (which paint nothing) and null typed pointers.
CanvasTools createCanvasTools(Canvas& canvas);

} // namespace vorel
