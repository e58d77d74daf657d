# Read by ctest (not by cmake): registers one test per class of one test executable, named
# <folder>.<Class> and labelled <folder>. The executable names its classes itself, so a class added
# to any of its sources is run without an edit here; it is asked again only after it was rebuilt.
# Set by the caller: LUMVARDE_SUITE, LUMVARDE_SUITE_EXE, LUMVARDE_SUITE_LAUNCHER (may be empty),
# LUMVARDE_SUITE_TIMEOUT, LUMVARDE_SUITE_ENV, LUMVARDE_SUITE_CLASS_TIMEOUTS (<Class> <s> pairs),
# LUMVARDE_SUITE_LIST (where the class list is kept).

if(NOT EXISTS "${LUMVARDE_SUITE_EXE}")
    # Not built yet: one entry that fails and says so, rather than a folder that silently runs nothing.
    add_test("${LUMVARDE_SUITE}.NOT_BUILT" "${LUMVARDE_SUITE_EXE}")
    set_tests_properties("${LUMVARDE_SUITE}.NOT_BUILT" PROPERTIES LABELS "${LUMVARDE_SUITE}")
    return()
endif()

if(NOT EXISTS "${LUMVARDE_SUITE_LIST}" OR "${LUMVARDE_SUITE_EXE}" IS_NEWER_THAN "${LUMVARDE_SUITE_LIST}")
    execute_process(COMMAND "${LUMVARDE_SUITE_EXE}" --lumvarde-list-classes
        OUTPUT_VARIABLE lumvarde_classes RESULT_VARIABLE lumvarde_result TIMEOUT 60)
    if(NOT lumvarde_result EQUAL 0)
        add_test("${LUMVARDE_SUITE}.LIST_FAILED" "${LUMVARDE_SUITE_EXE}" --lumvarde-list-classes)
        set_tests_properties("${LUMVARDE_SUITE}.LIST_FAILED" PROPERTIES LABELS "${LUMVARDE_SUITE}")
        return()
    endif()
    file(WRITE "${LUMVARDE_SUITE_LIST}" "${lumvarde_classes}")
endif()

file(STRINGS "${LUMVARDE_SUITE_LIST}" lumvarde_classes)
foreach(lumvarde_class IN LISTS lumvarde_classes)
    set(lumvarde_name "${LUMVARDE_SUITE}.${lumvarde_class}")
    set(lumvarde_timeout ${LUMVARDE_SUITE_TIMEOUT})
    # A class with a bound of its own is one of the long journeys: ctest starts those first (until
    # it has timed them itself), so that no long class is left running alone at the end of a run.
    set(lumvarde_cost 0)
    list(FIND LUMVARDE_SUITE_CLASS_TIMEOUTS "${lumvarde_class}" lumvarde_at)
    if(lumvarde_at GREATER -1)
        math(EXPR lumvarde_at "${lumvarde_at} + 1")
        list(GET LUMVARDE_SUITE_CLASS_TIMEOUTS ${lumvarde_at} lumvarde_timeout)
        set(lumvarde_cost ${lumvarde_timeout})
    endif()
    # Nine tenths of the class's bound for one function: a hang is reported by Qt Test first.
    math(EXPR lumvarde_function_ms "${lumvarde_timeout} * 900")
    add_test("${lumvarde_name}" ${LUMVARDE_SUITE_LAUNCHER} "${LUMVARDE_SUITE_EXE}")
    set_tests_properties("${lumvarde_name}" PROPERTIES
        LABELS "${LUMVARDE_SUITE}"
        TIMEOUT ${lumvarde_timeout}
        COST ${lumvarde_cost}
        ENVIRONMENT "${LUMVARDE_SUITE_ENV};QTEST_FUNCTION_TIMEOUT=${lumvarde_function_ms};LUMVARDE_TEST_ONLY=${lumvarde_class}")
endforeach()
