# Runs the tier check over the planted tree and expects it to fail, naming every planted fault.
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE}/src -DTIERS_FILE=${FIXTURE}/tiers.cmake
        -P ${CHECKER}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "The planted tree passed the tier check:\n${output}")
endif()
# One line per planted fault, as the check words it.
set(expected
    "base/Base.h includes upper/, which stands in a higher tier (upper: services, base: foundation)"
    "lumvarde_base links lumvarde_upper, which stands in a higher tier (upper: services, base: foundation)"
    "base/BaseView.qml imports Lumvarde.Upper, which stands in a higher tier (upper: services, base: foundation)"
    "left/Left.h includes right/, which stands in the same tier (services) without being named among the SIBLINGS of left"
    "forgotten/ is missing from src/README.md"
    "the SIBLINGS of ping, pong go round in a circle")
# The clean uses beside them are not refused.
set(unexpected "Upper.h includes base/" "lumvarde_upper links lumvarde_base" "Lumvarde.Base" "right/Right.h")
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
foreach(line IN LISTS expected)
    string(FIND "${flat}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "The tier check did not name: ${line}\nIt said:\n${output}")
    endif()
endforeach()
foreach(line IN LISTS unexpected)
    string(FIND "${flat}" "${line}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "The tier check refused a use it allows (${line}):\n${output}")
    endif()
endforeach()
message(STATUS "Every planted fault was refused")
