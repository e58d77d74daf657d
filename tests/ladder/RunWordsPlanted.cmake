# Runs the words check over the planted tree and expects it to fail, naming every planted text.
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE}/src -P ${CHECKER}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "The planted tree passed the words check:\n${output}")
endif()
set(expected
    "app/Planted.cpp:4 names the Mac's"
    "app/Planted.cpp:8 names a \"Brain tab\""
    "app/Planted.cpp:12 shows \"mech\""
    "app/Planted.cpp:16 says \"Keychain error\""
    "app/Planted.qml:5 names the Finder"
    "app/Planted.qml:6 shows the cut file's inner name"
    "app/Planted.qml:7 shows \"EDL\""
    "app/Planted.qml:8 shows \"EDL\""
    "app/Planted.qml:9 says \"brain\""
    "app/Planted.qml:10 says \"brain\""
    "app/Planted.qml:11 says \"brain\""
    "app/Planted.qml:12 says \"slugs\""
    "app/Planted.qml:13 says \"brain\""
    "app/PlantedWords.cpp:4 says \"brain\""
    "app/PlantedWords.cpp:8 says \"brain\""
    "app/PlantedWords.cpp:13 says \"brain\""
    "app/PlantedWords.cpp:17 shows \"EDL\""
    "app/PlantedWords.cpp:19 says \"brain\""
    "app/PlantedWords.cpp:22 is German"
    "app/PlantedWords.cpp:26 says \"slugs\""
    "app/PlantedWords.cpp:30 says \"Pack\""
    "app/PlantedWords.cpp:34 shows the engine's technical failure line")
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
foreach(line IN LISTS expected)
    string(FIND "${flat}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "The words check did not name: ${line}\nIt said:\n${output}")
    endif()
endforeach()
string(FIND "${flat}" "app/Clean.cpp" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "The words check refused a comment or a clean text:\n${output}")
endif()
message(STATUS "Every planted text was named")
