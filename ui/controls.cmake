# SPDX-License-Identifier: MIT
# Text controls, the list and its scroll bar, the chat view, dialogs and overlays.
target_sources(vorel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ControlSkin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameChat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameChatLabel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Label.cpp
    ${CMAKE_CURRENT_LIST_DIR}/List.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListItem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MobileOverlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MobileTextInputDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NumberStepper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScrollBar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SvgPicture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextArea.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextInput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextInterface.cpp)
# The controls' pictures travel inside the library (SvgPicture registers them).
qt_add_resources(VOREL_CONTROLS_RESOURCES ${PROJECT_SOURCE_DIR}/assets/ui/controls/controls.qrc)
target_sources(vorel_ui PRIVATE ${VOREL_CONTROLS_RESOURCES})
# The chat view and the dialogs animate with the frame-counted value tween of draw/ (a cycle of
# static libraries, which the linker resolves), the overlays with the tweening engine; chat lines
# copy to the clipboard and open links through the host services.
target_link_libraries(vorel_ui PUBLIC vorel_draw vorel_platform_tween vorel_platform_host_services Qt6::Svg)
