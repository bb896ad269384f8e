// SPDX-License-Identifier: MIT
#include "draw/tools/CanvasTools.h"

#include "draw/tools/Brush.h"
#include "draw/tools/Eraser.h"
#include "draw/tools/Fill.h"
#include "draw/tools/Pencil.h"
#include "draw/tools/Syringe.h"

namespace vorel {

namespace {

// Builds a canvas's tools in a fixed order, keeping each one's typed pointer before ownership
// moves into the list; the pointer stays valid because the tool itself never moves.
template <typename T> T* append(CanvasTools& set, Canvas& canvas) {
    auto tool = std::make_unique<T>(canvas);
    T* typed = tool.get();
    set.tools.push_back(std::move(tool));
    return typed;
}

} // namespace

// Each tool's index is its position here, so reordering these calls would change which tool a
// record selects.
CanvasTools createCanvasTools(Canvas& canvas) {
    CanvasTools set;
    set.pencil = append<Pencil>(set, canvas);
    set.fill = append<Fill>(set, canvas);
    set.eraser = append<Eraser>(set, canvas);
    set.syringe = append<Syringe>(set, canvas);
    set.brush = append<Brush>(set, canvas);
    return set;
}

} // namespace vorel
