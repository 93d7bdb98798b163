include(GoogleTest)

# Whether tests can run in a private PID namespace with their own /proc: the
# configuring user is root (as in CI) and the kernel lets it make one.
execute_process(COMMAND id -u OUTPUT_VARIABLE zelk_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(ZELK_PRIVATE_PID_NAMESPACE OFF)
if(zelk_uid STREQUAL "0")
  execute_process(COMMAND unshare --pid --fork --mount-proc --kill-child true
                  RESULT_VARIABLE zelk_unshare_result OUTPUT_QUIET ERROR_QUIET)
  if(zelk_unshare_result EQUAL 0)
    set(ZELK_PRIVATE_PID_NAMESPACE ON)
  endif()
endif()
set(ZELK_PID_NAMESPACE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/../testsupport/private_pid_namespace.sh)

# zelk_add_subsystem_library(<target> [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library of every .cpp directly in the calling folder. Headers are
# included from the source root: #include "core/logger.h".
function(zelk_add_subsystem_library target)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()  # folder not started yet
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# A GoogleTest executable with the test main of zelk_testsupport.
function(_zelk_add_test_executable target sources libs depends)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${libs} zelk_testsupport GTest::gmock GTest::gtest)
  if(depends)
    add_dependencies(${target} ${depends})
  endif()
endfunction()

# zelk_add_test_program(<target> [SOURCES ...] [LIBS ...] [DEPENDS ...] [PROPERTIES ...]
#                       [OWN_PROCESS_TABLE <lock>])
# One GoogleTest program for a folder's tests/*.cpp (or the given SOURCES).
# PROPERTIES are further ctest properties of every test (e.g. RESOURCE_LOCK);
# each test is labelled with its subsystem folder.
# OWN_PROCESS_TABLE is for tests whose programs look for processes by name:
# each test runs in a private PID namespace where ZELK_PRIVATE_PID_NAMESPACE
# holds, so same-named processes elsewhere on the machine stay out of sight.
# The tests also run one at a time under the resource lock <lock>: a program
# outside any namespace (another test program of the run) still sees theirs.
# zelk_testsupport supplies main(), which gives every test process its own
# HOME, XDG folders and TMPDIR. DEPENDS names programs the tests start, so
# they are built first; they live beside the test program in bin/.
function(zelk_add_test_program target)
  cmake_parse_arguments(ARG "" "OWN_PROCESS_TABLE" "SOURCES;LIBS;DEPENDS;PROPERTIES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT ARG_SOURCES)
    return()  # no tests yet
  endif()
  _zelk_add_test_executable(${target} "${ARG_SOURCES}" "${ARG_LIBS}" "${ARG_DEPENDS}")
  if(ARG_OWN_PROCESS_TABLE)
    list(APPEND ARG_PROPERTIES RESOURCE_LOCK ${ARG_OWN_PROCESS_TABLE})
    if(ZELK_PRIVATE_PID_NAMESPACE)
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${ZELK_PID_NAMESPACE_RUNNER})
    endif()
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${folder}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${folder} ${ARG_PROPERTIES})
endfunction()

# zelk_add_engine_suite(<target> [SOURCES ...] [LIBS ...] [DEPENDS ...] [LABEL <label>])
# A test program that drives the real browser engine: one engine for the
# whole program, so it is one CTest entry (not one per case), given two
# processors, a long time-out and a label (default "engine") to select by.
function(zelk_add_engine_suite target)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL engine)
  endif()
  _zelk_add_test_executable(${target} "${ARG_SOURCES}" "${ARG_LIBS}" "${ARG_DEPENDS}")
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES PROCESSORS 2 TIMEOUT 600 LABELS ${ARG_LABEL})
endfunction()
