# The engine's modules are named in one place: the step table of src/execution/EngineRequest.h and
# its .cpp. This script looks through every file of src/ for a module name written out
# ("helpers." and a lower-case name), comments included, and fails naming each file and line
# where one stands anywhere else.
#
#   cmake -DSOURCE_DIR=<src> -P LumvardeEngineModules.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "Set SOURCE_DIR to the src/ folder to check")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(allowed "execution/EngineRequest.h" "execution/EngineRequest.cpp")
set(problems "")
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
list(SORT sources)
foreach(source IN LISTS sources)
    if(source IN_LIST allowed)
        continue()
    endif()
    file(READ ${SOURCE_DIR}/${source} rest)
    set(line 1)
    while(TRUE)
        string(REGEX MATCH "helpers\\.[a-z_]+" found "${rest}")
        if(found STREQUAL "")
            break()
        endif()
        string(FIND "${rest}" "${found}" at)
        string(SUBSTRING "${rest}" 0 ${at} before)
        string(REGEX MATCHALL "\n" breaks "${before}")
        list(LENGTH breaks count)
        math(EXPR line "${line} + ${count}")
        list(APPEND problems "${source}:${line} names the engine module ${found}")
        string(LENGTH "${found}" length)
        math(EXPR next "${at} + ${length}")
        string(SUBSTRING "${rest}" ${next} -1 rest)
    endwhile()
endforeach()

if(problems)
    list(JOIN problems "\n  " listed)
    message(FATAL_ERROR "Engine modules are named outside execution/EngineRequest (name the EngineStep):\n  ${listed}")
endif()
message(STATUS "Only execution/EngineRequest names the engine's modules")
