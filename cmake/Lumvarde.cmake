# Helpers shared by the subsystem folders.

# Precompiled headers: the Qt, QCoro, JSON and standard headers nearly every source includes are
# parsed once for all libraries (lumvarde_pch) and once for all test executables
# (lumvarde_testpch), and reused. gcc takes a precompiled header only where every macro its maker
# defined is defined alike, so the holders link only what adds no per-target macro: not QtTest,
# whose QT_TESTCASE_BUILDDIR differs by folder (its headers stay out of the shared header too).
set(LUMVARDE_PCH_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
    <QtCore/QMap> <QtCore/QSet> <QtCore/QVariant> <QtCore/QByteArray> <QtCore/QDateTime>
    <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QTimer> <QtCore/QPointer>
    <QtCore/QUrl> <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QJsonDocument>
    <QtCore/QLoggingCategory> <QtCore/QMutex> <QtCore/QAbstractListModel> <QtCore/QFuture>
    <QtCore/QProcess> <QtCore/QThread>
    <QCoro/QCoroTask> <QCoro/QCoroFuture> <QCoro/QCoroSignal> <QCoro/QCoroTimer>
    <nlohmann/json.hpp>
    <algorithm> <chrono> <functional> <map> <memory> <optional> <string> <utility> <variant>
    <vector>)

function(lumvarde_pch_holder target)
    if(TARGET ${target})
        return()
    endif()
    set(source ${PROJECT_BINARY_DIR}/pch/${target}.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "// Only carries the shared precompiled header.\n")
    endif()
    add_library(${target} STATIC ${source})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()

# lumvarde_use_pch(<target>), lumvarde_use_test_pch(<target>): the target's sources start from the
# shared precompiled header of the program's code, or of the test programs' (the latter adds QtGui).
# The target's moc source stays without it: each source compiles its own classes' moc output, so
# the file is empty, and loading the header would be nearly all its cost.
function(lumvarde_use_pch target)
    if(NOT TARGET lumvarde_pch)
        lumvarde_pch_holder(lumvarde_pch ${LUMVARDE_PCH_HEADERS})
        target_link_libraries(lumvarde_pch PRIVATE Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
    endif()
    target_precompile_headers(${target} REUSE_FROM lumvarde_pch)
    _lumvarde_moc_source_without_pch(${target})
endfunction()

function(lumvarde_use_test_pch target)
    if(NOT TARGET lumvarde_testpch)
        lumvarde_pch_holder(lumvarde_testpch ${LUMVARDE_PCH_HEADERS}
            <QtGui/QGuiApplication> <QtGui/QImage> <QtGui/QColor>)
        target_link_libraries(lumvarde_testpch PRIVATE Qt6::Core Qt6::Gui QCoro6::Core nlohmann_json::nlohmann_json)
    endif()
    target_precompile_headers(${target} REUSE_FROM lumvarde_testpch)
    _lumvarde_moc_source_without_pch(${target})
endfunction()

function(_lumvarde_moc_source_without_pch target)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# lumvarde_bench(<target>): a benchmark program. Its script builds it when it runs; the default
# build (and so every test run) leaves it out.
function(lumvarde_bench target)
    lumvarde_use_test_pch(${target})
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
endfunction()

# lumvarde_add_subsystem(<name> TIER <n> [SIBLINGS <name> ...] SOURCES ... [LIBS ...])
# One static library per subsystem folder: lumvarde_<name>. Its folder is on the include path as
# <name>/, so users write #include "support/Log.h". TIER is its place in LUMVARDE_TIERS (0 lowest);
# SIBLINGS names the libraries of its own tier it may use (cmake/LumvardeTiers.cmake checks both).
function(lumvarde_add_subsystem name)
    cmake_parse_arguments(ARG "" "TIER" "SIBLINGS;SOURCES;LIBS" ${ARGN})
    if(NOT DEFINED ARG_TIER)
        message(FATAL_ERROR "lumvarde_add_subsystem(${name}) names no TIER")
    endif()
    set_property(GLOBAL APPEND PROPERTY LUMVARDE_SUBSYSTEMS ${name})
    set_property(GLOBAL PROPERTY LUMVARDE_TIER_${name} ${ARG_TIER})
    set_property(GLOBAL PROPERTY LUMVARDE_SIBLINGS_${name} "${ARG_SIBLINGS}")
    set(target lumvarde_${name})
    qt_add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    # Batches of sources compile as one: the Qt, QCoro and JSON headers are parsed far less often.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD ON)
    lumvarde_use_pch(${target})
    # Its QML module, if it has one, is made after this call: the lint test waits for the folder.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _lumvarde_add_qmllint_test [[${name}]])")
endfunction()

# The ctest qmllint.<folder> (label lint): qmllint over the folder's QML module with the arguments
# its <target>_qmllint target uses, failing on any warning. It reads the .qmltypes the build makes.
function(_lumvarde_add_qmllint_test name)
    set(target lumvarde_${name})
    if(NOT BUILD_TESTING OR NOT TARGET ${target}_qmllint)
        return()
    endif()
    set(qrc_files "$<TARGET_PROPERTY:${target},_qt_generated_qrc_files>")
    add_test(NAME qmllint.${name}
        COMMAND $<TARGET_FILE:Qt6::qmllint> --bare
            -I ${CMAKE_BINARY_DIR}/qml
            -I ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML}
            "$<$<BOOL:${qrc_files}>:--resource;$<JOIN:${qrc_files},;--resource;>>"
            "$<TARGET_PROPERTY:${target},QT_QML_LINT_FILES>"
        COMMAND_EXPAND_LISTS
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(qmllint.${name} PROPERTIES
        LABELS lint
        FAIL_REGULAR_EXPRESSION "Warning:")
endfunction()

# lumvarde_add_test_suite(<name> SOURCES ... [LIBS ...] [KEYRING] [TIMEOUT s]
#                         [CLASS_TIMEOUTS <Class> <s> ...])
# One Qt Test executable per subsystem folder; ctest runs each of its classes as an entry of its
# own, <name>.<Class>, labelled <name> (`ctest -L <name>` runs the folder). TIMEOUT bounds each
# class (default 180 s); CLASS_TIMEOUTS gives a class its own bound. Qt Test's own bound on one
# function is set a little below its class's, so that a function that hangs ends with its name (and,
# where gdb is installed, every thread's stack) rather than as a silent kill by ctest.
# KEYRING runs it inside a private D-Bus session with an unlocked gnome-keyring.
set(LUMVARDE_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled as one (0: a whole folder)")

function(lumvarde_add_test_suite name)
    cmake_parse_arguments(ARG "KEYRING" "TIMEOUT" "SOURCES;LIBS;CLASS_TIMEOUTS" ${ARGN})
    set(target tst_${name})
    qt_add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE lumvarde_testsupport ${ARG_LIBS})
    lumvarde_use_test_pch(${target})
    # Batches of test sources compile as one, as the libraries' do: a test source alone spends most
    # of its time on the same Qt, QtTest and QtQuick headers and templates as its neighbours.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LUMVARDE_TEST_UNITY_BATCH})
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

include(${CMAKE_CURRENT_LIST_DIR}/LumvardeTiers.cmake)
