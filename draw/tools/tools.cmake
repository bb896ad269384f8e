# SPDX-License-Identifier: MIT
# The tools' sources, part of vorel_draw.
target_sources(vorel_draw PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Tool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CanvasTools.cpp)
