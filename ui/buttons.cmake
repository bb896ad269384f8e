# SPDX-License-Identifier: MIT
# Pointer-driven buttons, and the touch tiles with the large-type label and input beside them.
target_sources(vorel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BaseButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ButtonBar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CheckBox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CheckBoxButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrystalButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FlatButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Interactive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RadioButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SkinPicture.cpp)
