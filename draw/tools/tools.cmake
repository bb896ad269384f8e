# SPDX-License-Identifier: MIT
# The five drawing tools, part of vorel_draw; draw/CMakeLists.txt names what they link.
target_sources(vorel_draw PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Tool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Pencil.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fill.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Eraser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Syringe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Brush.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrushDraw.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CanvasTools.cpp)
