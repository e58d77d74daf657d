# The cut of an edit folder (edit.edl.json) has one owner, project::CutDocument: it alone reads the
# file, and a folder's writer lease alone writes it. This script looks through the C++ sources of
# every folder of src/ but project/ for the ways a library could still touch the file itself, and
# fails naming each: the removed EDL::load, a write() called on a cut, and a project-file read,
# whole-file read, QFile, QSaveFile or atomic write of the cut's path or name. Comments are left
# out; a statement is looked at as a whole, over its lines.
#
#   cmake -DSOURCE_DIR=<src> -P LumvardeCutOwner.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "Set SOURCE_DIR to the src/ folder to check")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# A statement is looked at up to its end: ";" is put aside for a character the sources never hold,
# which also keeps CMake from reading the text as a list.
string(ASCII 1 end)
set(space "[ \t\r\n]*")
set(statement "[^${end}{}]*")
set(cut_name "(\\.cut\\(\\)|edit\\.edl\\.json|EditFile::cut[^A-Za-z0-9_]|edlFileName\\(\\))")

set(rule_names load write write_to read write_file)
set(rule_load "EDL::load${space}\\(")
set(text_load "reads the cut with EDL::load")
set(rule_write "[A-Za-z0-9_]*(edl|Edl|EDL|cut|Cut)[A-Za-z0-9_]*${space}(\\.|->)${space}write${space}\\(")
set(text_write "calls write() on a cut")
set(rule_write_to "(\\.|->)${space}write${space}\\(${statement}${cut_name}")
set(text_write_to "writes to the cut's path")
set(rule_read "(projectfile::read[A-Za-z]*|readFileBytes|QFile[ \t\r\n]+[A-Za-z0-9_]+|QFile)${space}[({]${statement}${cut_name}")
set(text_read "reads the cut's file itself")
set(rule_write_file "(writeFileAtomically|QSaveFile[ \t\r\n]*[A-Za-z0-9_]*)${space}[({]${statement}${cut_name}")
set(text_write_file "writes the cut's file itself")

set(problems "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
list(SORT sources)
foreach(source IN LISTS sources)
    if(source MATCHES "^project/")
        continue()
    endif()
    file(READ ${SOURCE_DIR}/${source} content)
    string(REPLACE ";" "${end}" content "${content}")
    string(REGEX REPLACE "//[^\n]*" "" content "${content}")
    foreach(rule IN LISTS rule_names)
        set(rest "${content}")
        set(consumed "")
        while(TRUE)
            string(REGEX MATCH "${rule_${rule}}" found "${rest}")
            if(found STREQUAL "")
                break()
            endif()
            string(FIND "${rest}" "${found}" at)
            string(SUBSTRING "${rest}" 0 ${at} before)
            string(APPEND consumed "${before}")
            string(REGEX MATCHALL "\n" lines "${consumed}")
            list(LENGTH lines line)
            math(EXPR line "${line} + 1")
            list(APPEND problems "${source}:${line} ${text_${rule}} outside src/project (use CutDocument or a CutLease)")
            string(LENGTH "${found}" length)
            math(EXPR next "${at} + ${length}")
            string(SUBSTRING "${rest}" ${at} ${length} matched)
            string(APPEND consumed "${matched}")
            string(SUBSTRING "${rest}" ${next} -1 rest)
        endwhile()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " listed)
    message(FATAL_ERROR "The cut is touched outside its owner:\n  ${listed}")
endif()
message(STATUS "Only src/project reads and writes the cut")
