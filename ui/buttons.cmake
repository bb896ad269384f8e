# SPDX-License-Identifier: MIT
# Pointer-driven buttons, and the touch tiles with the large-type label and input beside them.
target_sources(vorel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BaseButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ButtonBar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CheckBox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CheckBoxButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ColorPreviewTile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrystalButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FlatButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Interactive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Interactive3D.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Interface3D.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MobileLabel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MobileTextInput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RadioButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SkinPicture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TileButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TileObject.cpp)
# The tiles and the sliding input move on the tweening engine.
target_link_libraries(vorel_ui PUBLIC vorel_platform_tween)
