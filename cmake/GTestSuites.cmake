# One ctest test per GoogleTest suite, not per test: each test costs a process
# start (a sanitizer runtime's set-up, the static library code's loading), which was
# the larger part of the suite's time. Tests of one suite share that process;
# a failing test still prints its own name and message in the ctest output.
#
# zk_add_gtest_suites(<target> [PROPERTIES <name> <value>...])
# Registers the suites of <target> once it is built, running in the current
# binary folder, each with the given test properties. A suite's test is named
# "<target>/<suite>".

set(ZK_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestSuitesList.cmake)

function(zk_add_gtest_suites target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  # Lists cannot cross the command line; "|" separates the properties.
  string(REPLACE ";" "|" properties "${ARG_PROPERTIES}")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${listed}"
    COMMAND "${CMAKE_COMMAND}"
      -D "TEST_TARGET=${target}"
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
      -D "TEST_PROPERTIES=${properties}"
      -D "CTEST_FILE=${listed}"
      -P "${ZK_GTEST_SUITES_SCRIPT}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${listed}\")\n"
    "  include(\"${listed}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
