# ctest's summary names the tests it skipped but not why. The tests that can only
# skip without root, or under Wine, say what they need in their names:
# "Suite.Name (needs root)".
#   kestrel_discover_tests(TARGET NEEDS reason TESTS Suite.Name...
#                          DISCOVERY_TIMEOUT seconds PROPERTIES name value...)
function(kestrel_discover_tests target)
  cmake_parse_arguments(K "" "NEEDS;DISCOVERY_TIMEOUT" "TESTS;PROPERTIES" ${ARGN})
  if(K_UNPARSED_ARGUMENTS OR NOT K_NEEDS OR NOT K_TESTS)
    message(FATAL_ERROR "kestrel_discover_tests: bad arguments ${ARGN}")
  endif()
  list(JOIN K_TESTS ":" needing)
  set(common DISCOVERY_TIMEOUT ${K_DISCOVERY_TIMEOUT} PROPERTIES ${K_PROPERTIES})
  gtest_discover_tests(${target} TEST_FILTER "-${needing}" ${common})
  gtest_discover_tests(${target} TEST_FILTER "${needing}" TEST_SUFFIX " (${K_NEEDS})" ${common})
endfunction()
# GoogleTest built here from Debian's sources, for the builds that cannot link
# Debian's library: another system's compiler, or another C++ library.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
macro(googletest_from_sources)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL SYSTEM)
endmacro()
