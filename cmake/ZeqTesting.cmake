# zeq_add_test(<name> LABEL <label> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; every test in it carries the label of its subsystem
# so that `ctest -L <label>` runs one subsystem alone. Widget tests run offscreen.
find_package(GTest REQUIRED)
include(GoogleTest)

# Every test runs with its state, settings and shared folders inside the build
# folder, and with every network address on a closed loopback port, so that a
# test that forgets to set its own writes nothing into the real home folder or
# /var/lib and never reaches out. Tests that look at these set their own.
set(ZEQ_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY "${ZEQ_TEST_HOME}/state" "${ZEQ_TEST_HOME}/config" "${ZEQ_TEST_HOME}/appdata/ZEQ/ZEQ Designer")
set(ZEQ_CLOSED_URL "https://127.0.0.1:1/")
set(ZEQ_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "LC_ALL=C.UTF-8"
    "XDG_STATE_HOME=${ZEQ_TEST_HOME}/state"
    "XDG_CONFIG_HOME=${ZEQ_TEST_HOME}/config"
    "ZEQ_COMMON_APPDATA=${ZEQ_TEST_HOME}/appdata"
    "ZEQ_PROBE_URL=${ZEQ_CLOSED_URL}"
    "ZEQ_PORTAL_ROOT_URL=${ZEQ_CLOSED_URL}"
    "ZEQ_PORTAL_API_URL=${ZEQ_CLOSED_URL}api/"
    "ZEQ_TEST_PORTAL_API_URL=${ZEQ_CLOSED_URL}api/")

function(zeq_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ZEQ_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests")
  # Code under test reads the running program's version, as the program does.
  zeq_add_version_resource(${name})
  # `tests_<label>` builds the tests of one subsystem alone (sanitizer builds).
  if(NOT TARGET tests_${ARG_LABEL})
    add_custom_target(tests_${ARG_LABEL})
  endif()
  add_dependencies(tests_${ARG_LABEL} ${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "${ZEQ_TEST_ENVIRONMENT}")
endfunction()
