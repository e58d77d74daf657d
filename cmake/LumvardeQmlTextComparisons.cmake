# The views compare what C++ hands them with enum values (`JobsPanelModel.Progress`), never
# with a quoted text. This script looks through every QML file under the folders given and fails
# naming each file and line that compares with a quoted text (`=== "`, `!== "`, `== "`, `!= "`).
#
#   cmake -DSOURCE_DIRS="<src>" -P LumvardeQmlTextComparisons.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIRS)
    message(FATAL_ERROR "Set SOURCE_DIRS to the folders to check")
endif()

set(problems "")
foreach(dir IN LISTS SOURCE_DIRS)
    get_filename_component(dir "${dir}" ABSOLUTE)
    file(GLOB_RECURSE sources LIST_DIRECTORIES false ${dir}/*.qml)
    list(SORT sources)
    foreach(source IN LISTS sources)
        file(READ "${source}" content)
        if(NOT content MATCHES "(==|!=)=? *\"")
            continue()
        endif()
        # One list entry per line: the characters that would split or join entries go first.
        string(REGEX REPLACE "[][;\\\\]" "_" content "${content}")
        string(REPLACE "\n" ";" lines "${content}")
        set(number 0)
        foreach(line IN LISTS lines)
            math(EXPR number "${number} + 1")
            if(line MATCHES "(==|!=)=? *\"")
                string(STRIP "${line}" line)
                list(APPEND problems "${source}:${number}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " listed)
    message(FATAL_ERROR "A view compares with a quoted text; compare with the enum the C++ side exposes:\n  ${listed}")
endif()
message(STATUS "No view compares with a quoted text")
