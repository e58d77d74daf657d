# Runs the engine-module check over the planted tree and expects it to fail, naming every planted
# module name.
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE}/src -P ${CHECKER}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "The planted tree passed the engine-module check:\n${output}")
endif()
set(expected
    "cut/Planted.cpp:3 names the engine module helpers.cut_decision"
    "cut/Planted.cpp:6 names the engine module helpers.redact")
# The step table itself and a text that names no module are not refused.
set(unexpected "execution/EngineRequest.cpp" "cut/Clean.cpp")
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
foreach(line IN LISTS expected)
    string(FIND "${flat}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "The engine-module check did not name: ${line}\nIt said:\n${output}")
    endif()
endforeach()
foreach(line IN LISTS unexpected)
    string(FIND "${flat}" "${line}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "The engine-module check refused a use it allows (${line}):\n${output}")
    endif()
endforeach()
message(STATUS "Every planted engine module name was refused")
