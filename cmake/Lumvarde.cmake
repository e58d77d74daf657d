# Helpers shared by the subsystem folders.

# lumvarde_add_subsystem(<name> SOURCES ... [LIBS ...])
# One static library per subsystem folder: lumvarde_<name>. Its folder is on the include path as
# <name>/, so users write #include "support/Log.h".
function(lumvarde_add_subsystem name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(target lumvarde_${name})
    qt_add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    # Batches of sources compile as one: the Qt, QCoro and JSON headers are parsed far less often.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD ON)
endfunction()

# lumvarde_add_test_suite(<name> SOURCES ... [LIBS ...] [KEYRING] [TIMEOUT s]
#                         [CLASS_TIMEOUTS <Class> <s> ...])
# One Qt Test executable per subsystem folder; ctest runs each of its classes as an entry of its
# own, <name>.<Class>, labelled <name> (`ctest -L <name>` runs the folder). TIMEOUT bounds each
# class (default 180 s); CLASS_TIMEOUTS gives a class its own bound.
# KEYRING runs it inside a private D-Bus session with an unlocked gnome-keyring.
function(lumvarde_add_test_suite name)
    cmake_parse_arguments(ARG "KEYRING" "TIMEOUT" "SOURCES;LIBS;CLASS_TIMEOUTS" ${ARGN})
    set(target tst_${name})
    qt_add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE lumvarde_testsupport ${ARG_LIBS})
    target_compile_definitions(${target} PRIVATE
        DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
        LUMVARDE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        LUMVARDE_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set(launcher "")
    if(ARG_KEYRING)
        set(launcher ${PROJECT_SOURCE_DIR}/tests/common/with-keyring)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 180)
    endif()
    set(environment "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;LUMVARDE_RESOURCES=${LUMVARDE_SHARE_DIR};LUMVARDE_TEST_HOST=1;LUMVARDE_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots")
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_classes.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
"set(LUMVARDE_SUITE [==[${name}]==])
set(LUMVARDE_SUITE_EXE [==[$<TARGET_FILE:${target}>]==])
set(LUMVARDE_SUITE_LAUNCHER [==[${launcher}]==])
set(LUMVARDE_SUITE_TIMEOUT ${ARG_TIMEOUT})
set(LUMVARDE_SUITE_CLASS_TIMEOUTS [==[${ARG_CLASS_TIMEOUTS}]==])
set(LUMVARDE_SUITE_ENV [==[${environment}]==])
set(LUMVARDE_SUITE_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_classes.txt]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/LumvardeTestClasses.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/LumvardeLadder.cmake)
