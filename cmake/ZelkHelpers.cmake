include(GoogleTest)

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

# zelk_add_test_program(<target> [SOURCES ...] [LIBS ...] [DEPENDS ...] [PROPERTIES ...])
# One GoogleTest program for a folder's tests/*.cpp (or the given SOURCES).
# PROPERTIES are further ctest properties of every test (e.g. RESOURCE_LOCK).
# zelk_testsupport supplies main(), which gives every test process its own
# HOME, XDG folders and TMPDIR. DEPENDS names programs the tests start, so
# they are built first; they live beside the test program in bin/.
function(zelk_add_test_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS;PROPERTIES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT ARG_SOURCES)
    return()  # no tests yet
  endif()
  _zelk_add_test_executable(${target} "${ARG_SOURCES}" "${ARG_LIBS}" "${ARG_DEPENDS}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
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
