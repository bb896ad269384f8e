# SPDX-License-Identifier: MIT
# Shared helpers for every folder's CMakeLists.txt.

function(vorel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(VOREL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# vorel_library(NAME SOURCES ... LIBS ...): one static library for one folder. Headers are
# included from the project root ("platform/time/Scheduler.h", "draw/Canvas.h").
function(vorel_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    vorel_warnings(${name})
endfunction()

# vorel_test(NAME SOURCES ... LIBS ... [WIDGETS]): one GoogleTest suite registered with CTest.
# Suites run offscreen; WIDGETS links the QApplication main instead of the QGuiApplication one.
# Their data folder is below the build's tests/data/: stores write themselves a second after a
# change, so a suite that uses the default store folder never writes into the user's own.
function(vorel_test name)
    cmake_parse_arguments(ARG "WIDGETS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_WIDGETS)
        target_link_libraries(${name} PRIVATE vorel_test_main_widgets)
    else()
        target_link_libraries(${name} PRIVATE vorel_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    vorel_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VOREL_TEST_ARTIFACTS=${PROJECT_BINARY_DIR}/tests/artifacts;VOREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};XDG_DATA_HOME=${PROJECT_BINARY_DIR}/tests/data")
endfunction()

# vorel_fuzz(NAME SOURCES ... LIBS ... CORPUS dir): a libFuzzer target, built by the fuzz preset.
function(vorel_fuzz name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(NOT VOREL_FUZZ)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    vorel_warnings(${name})
    set_property(GLOBAL APPEND PROPERTY VOREL_FUZZ_TARGETS "${name}|${ARG_CORPUS}")
endfunction()

# vorel_bench(NAME SOURCES ... LIBS ... [GUI]): a Google Benchmark program in bench/. GUI gives it
# the shared main that runs the benchmarks inside a headless QGuiApplication.
function(vorel_bench name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_GUI)
        target_link_libraries(${name} PRIVATE vorel_bench_gui_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    vorel_warnings(${name})
endfunction()

# Adds each listed sub-folder that has a CMakeLists.txt; folders are owned by different people
# and appear one by one.
function(vorel_add_present_subdirectories)
    foreach(folder IN LISTS ARGN)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
            add_subdirectory(${folder})
        endif()
    endforeach()
endfunction()
