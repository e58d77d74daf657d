# Runs the cut-owner check over the planted tree and expects it to fail, naming every planted fault.
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE}/src -P ${CHECKER}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "The planted tree passed the cut-owner check:\n${output}")
endif()
# One line per planted fault, as the check words it.
set(expected
    "cut/Planted.cpp:4 reads the cut with EDL::load"
    "cut/Planted.cpp:5 calls write() on a cut"
    "cut/Planted.cpp:6 reads the cut's file itself"
    "cut/Planted.cpp:8 reads the cut's file itself"
    "cut/Planted.cpp:9 reads the cut's file itself"
    "cut/Planted.cpp:10 writes the cut's file itself"
    "cut/Planted.cpp:11 writes to the cut's path")
# The owner's own reads and the clean uses beside the faults are not refused.
set(unexpected "project/CutDocument.cpp" "cut/Clean.cpp")
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
foreach(line IN LISTS expected)
    string(FIND "${flat}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "The cut-owner check did not name: ${line}\nIt said:\n${output}")
    endif()
endforeach()
foreach(line IN LISTS unexpected)
    string(FIND "${flat}" "${line}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "The cut-owner check refused a use it allows (${line}):\n${output}")
    endif()
endforeach()
message(STATUS "Every planted touch of the cut was refused")
