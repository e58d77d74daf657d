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

# lumvarde_add_test_suite(<name> SOURCES ... [LIBS ...] [KEYRING] [TIMEOUT s])
# One Qt Test executable per subsystem folder, registered with ctest under the folder's name.
# KEYRING runs it inside a private D-Bus session with an unlocked gnome-keyring.
function(lumvarde_add_test_suite name)
    cmake_parse_arguments(ARG "KEYRING" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    set(target tst_${name})
    qt_add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE lumvarde_testsupport ${ARG_LIBS})
    target_compile_definitions(${target} PRIVATE
        DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
        LUMVARDE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        LUMVARDE_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(ARG_KEYRING)
        set(cmd ${PROJECT_SOURCE_DIR}/tests/common/with-keyring $<TARGET_FILE:${target}>)
    else()
        set(cmd $<TARGET_FILE:${target}>)
    endif()
    add_test(NAME ${name} COMMAND ${cmd})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;LUMVARDE_RESOURCES=${LUMVARDE_SHARE_DIR};LUMVARDE_TEST_HOST=1;LUMVARDE_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots")
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/LumvardeLadder.cmake)
