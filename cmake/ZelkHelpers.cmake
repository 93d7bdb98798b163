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
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} zelk_testsupport GTest::gmock GTest::gtest)
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()
