# The compiler's coroutine rule is explained once, in HACKING.md. This script looks through every
# file under the folders given and fails naming each file and line that explains it again (a
# mention of the compiler "GCC 12").
#
#   cmake -DSOURCE_DIRS="<src>;<tests>" -P LumvardeCoroutineRule.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIRS)
    message(FATAL_ERROR "Set SOURCE_DIRS to the folders to check")
endif()

set(problems "")
foreach(dir IN LISTS SOURCE_DIRS)
    get_filename_component(dir "${dir}" ABSOLUTE)
    file(GLOB_RECURSE sources LIST_DIRECTORIES false ${dir}/*.h ${dir}/*.cpp ${dir}/*.qml)
    list(SORT sources)
    foreach(source IN LISTS sources)
        # A planted fixture is checked by its own run, with its folder given itself.
        string(REGEX MATCH "-planted/" planted "${source}")
        if(planted AND NOT dir MATCHES "-planted$")
            continue()
        endif()
        file(STRINGS ${source} lines REGEX "[Gg][Cc][Cc] ?12")
        foreach(found IN LISTS lines)
            string(STRIP "${found}" found)
            list(APPEND problems "${source}: ${found}")
        endforeach()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " listed)
    message(FATAL_ERROR "The coroutine rule is explained in HACKING.md only; point there instead:\n  ${listed}")
endif()
message(STATUS "Only HACKING.md explains the coroutine rule")
