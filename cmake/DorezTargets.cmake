# dorez_add_library(<name> [DEPS <targets>...] [EXCLUDE <files>...])
# Builds every .cpp of the calling folder (not its subfolders) into one static library.
function(dorez_add_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
    endforeach()
    if(NOT sources)
        return() # a folder whose first unit has not landed yet
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC dorez_juce ${ARG_DEPS})
    target_link_libraries(${name} PRIVATE juce::juce_recommended_warning_flags)
    target_compile_options(${name} PRIVATE -Werror)
endfunction()

# JUCE reports a failed assertion (a call on the wrong thread, for one) only in its output, and
# goes on: a test whose output holds such a report fails. So does one in which JUCE killed a
# worker that overran its wait, which unwinds the worker through whatever it held.
set(DOREZ_TEST_FAILURE_OUTPUT "JUCE Assertion failure|killing thread by force|FATAL: exception not rethrown")

# Applies DOREZ_TEST_FAILURE_OUTPUT to the tests the calling folder registers with add_test.
function(dorez_fail_tests_on_failure_output)
    get_directory_property(tests TESTS)
    if(tests)
        set_tests_properties(${tests} PROPERTIES FAIL_REGULAR_EXPRESSION "${DOREZ_TEST_FAILURE_OUTPUT}")
    endif()
endfunction()

# dorez_add_tests(<folder> LIBS <targets>... [OWN_ENTRIES <suites>...] [PROPERTIES <name> <value>...])
# One GoogleTest program per library folder, from every .cpp in tests/<folder>; CTest labels
# each test with the folder. Suites named in OWN_ENTRIES are left to CTest entries the folder
# adds itself (a lock, a wrapper, an environment), so they are not registered twice; those
# entries fail on JUCE assertions too, once the folder's file is done. PROPERTIES go to every
# discovered test besides the label, timeout and assertion check (a fixture, an environment).
function(dorez_add_tests folder)
    cmake_parse_arguments(ARG "" "" "LIBS;OWN_ENTRIES;PROPERTIES" ${ARGN})
    string(REPLACE "/" "_" stem "${folder}")
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(NOT sources)
        return()
    endif()
    set(target "test_${stem}")
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE dorez_test_support ${ARG_LIBS})
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
    target_compile_options(${target} PRIVATE -Werror)
    set(filter "*")
    if(ARG_OWN_ENTRIES)
        list(TRANSFORM ARG_OWN_ENTRIES APPEND ".*")
        list(JOIN ARG_OWN_ENTRIES ":" excluded)
        set(filter "-${excluded}")
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        TEST_FILTER "${filter}"
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${folder}" TIMEOUT 300 FAIL_REGULAR_EXPRESSION "${DOREZ_TEST_FAILURE_OUTPUT}"
                   ${ARG_PROPERTIES}
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    cmake_language(DEFER CALL dorez_fail_tests_on_failure_output)
endfunction()
