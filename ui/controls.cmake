# SPDX-License-Identifier: MIT
# Text controls, the list and its scroll bar, the chat view, dialogs and overlays.
target_sources(vorel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ControlSkin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Label.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextArea.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextInput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextInterface.cpp)
