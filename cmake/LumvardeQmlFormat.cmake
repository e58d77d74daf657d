# Keeps the QML in qmlformat's layout. With MODE=check it fails naming every file that differs from
# what qmlformat makes of it; with MODE=fix it rewrites those files.
#
#   cmake -DQMLFORMAT=<qmlformat> -DMODE=check|fix (-DSOURCE_DIRS="<dir>;…" | -DFILES="<file>;…")
#         -P LumvardeQmlFormat.cmake
#
# Qt 6.4's qmlformat drops the value of a pragma ("pragma ComponentBehavior: Bound" comes out as
# "pragma ComponentBehavior", which the engine refuses), so each pragma line keeps the value the
# file gave it.

cmake_minimum_required(VERSION 3.25)

if(NOT QMLFORMAT)
    message(FATAL_ERROR "Set QMLFORMAT to the qmlformat program")
endif()
if(NOT MODE MATCHES "^(check|fix)$")
    message(FATAL_ERROR "Set MODE to check or fix")
endif()

set(files "${FILES}")
foreach(dir IN LISTS SOURCE_DIRS)
    get_filename_component(dir "${dir}" ABSOLUTE)
    file(GLOB_RECURSE found LIST_DIRECTORIES false ${dir}/*.qml)
    list(APPEND files ${found})
endforeach()
list(SORT files)

set(differing "")
foreach(file IN LISTS files)
    file(READ "${file}" original)
    execute_process(COMMAND "${QMLFORMAT}" "${file}"
        OUTPUT_VARIABLE formatted ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "qmlformat cannot read ${file}:\n${errors}")
    endif()
    string(REGEX MATCHALL "(^|\n)pragma [A-Za-z]+: [A-Za-z]+" pragmas "${original}")
    foreach(pragma IN LISTS pragmas)
        string(STRIP "${pragma}" pragma)
        string(REGEX REPLACE ":.*" "" bare "${pragma}")
        string(REGEX REPLACE "(^|\n)${bare}(\n|$)" "\\1${pragma}\\2" formatted "${formatted}")
    endforeach()
    if(NOT original STREQUAL formatted)
        if(MODE STREQUAL "fix")
            file(WRITE "${file}" "${formatted}")
        endif()
        list(APPEND differing "${file}")
    endif()
endforeach()

if(MODE STREQUAL "check" AND differing)
    list(JOIN differing "\n  " listed)
    message(FATAL_ERROR "Not in qmlformat's layout (scripts/format puts them right):\n  ${listed}")
endif()
