# Warnings in the project's own code; scripts/test and CI make them errors, so that a newcomer's
# compiler with a false positive still builds.
option(LEDGERHUB_WERROR "Treat warnings in the project's own code as errors" OFF)
function(ledgerhub_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(LEDGERHUB_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A program of a sanitizer build gets the sanitizers' options.
function(ledgerhub_sanitizer_options target)
    if(LEDGERHUB_SANITIZE)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/SanitizerOptions.cpp)
    endif()
endfunction()

# A test program: GoogleTest, run by CTest from the test folder. IN_OWN_NAMESPACES: its tests run
# whole programs on the product's port, so each runs in network, process and mount namespaces of
# its own (tests/support/in-namespaces; skipped where the machine allows none), one at a time.
function(ledgerhub_add_test name)
    cmake_parse_arguments(ARG "IN_OWN_NAMESPACES" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    ledgerhub_sanitizer_options(${name})
    ledgerhub_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LEDGERHUB_TEST_BIN_DIR})
    set(properties "")
    if(ARG_IN_OWN_NAMESPACES)
        set_target_properties(${name} PROPERTIES
            CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/in-namespaces)
        set(properties PROPERTIES RESOURCE_LOCK ledgerhub_product_port SKIP_RETURN_CODE 77)
    endif()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${LEDGERHUB_TEST_BIN_DIR} DISCOVERY_TIMEOUT 60
                         ${properties})
endfunction()
