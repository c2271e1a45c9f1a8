# ctest's summary names the tests it skipped but not why. The tests that can only
# skip without root, or under Wine, say what they need in their names:
# "Suite.Name (needs root)". FILTER (a gtest filter of * patterns) and PREFIX make a
# second set of the same tests, under other names, as gtest_discover_tests does; the
# tests named in TESTS that FILTER leaves out are left out there too.
#   kestrel_discover_tests(TARGET NEEDS reason TESTS Suite.Name...
#                          [FILTER pattern:pattern...] [PREFIX prefix]
#                          DISCOVERY_TIMEOUT seconds PROPERTIES name value...)
function(kestrel_discover_tests target)
  cmake_parse_arguments(K "" "NEEDS;DISCOVERY_TIMEOUT;FILTER;PREFIX" "TESTS;PROPERTIES" ${ARGN})
  if(K_UNPARSED_ARGUMENTS OR NOT K_NEEDS OR NOT K_TESTS)
    message(FATAL_ERROR "kestrel_discover_tests: bad arguments ${ARGN}")
  endif()
  set(wanted ${K_TESTS})
  if(K_FILTER)
    # The names the filter's patterns take in, found as gtest would find them.
    string(REPLACE ":" ";" patterns "${K_FILTER}")
    set(wanted "")
    foreach(name IN LISTS K_TESTS)
      foreach(pattern IN LISTS patterns)
        string(REPLACE "." "\\." regex "${pattern}")
        string(REPLACE "*" ".*" regex "${regex}")
        string(REPLACE "?" "." regex "${regex}")
        if(name MATCHES "^${regex}$")
          list(APPEND wanted ${name})
          break()
        endif()
      endforeach()
    endforeach()
  endif()
  list(JOIN K_TESTS ":" needing)
  list(JOIN wanted ":" needing_here)
  set(common DISCOVERY_TIMEOUT ${K_DISCOVERY_TIMEOUT} PROPERTIES ${K_PROPERTIES})
  if(K_PREFIX)
    list(PREPEND common TEST_PREFIX ${K_PREFIX})
  endif()
  gtest_discover_tests(${target} TEST_FILTER "${K_FILTER}-${needing}" ${common})
  if(wanted)
    gtest_discover_tests(${target} TEST_FILTER "${needing_here}" TEST_SUFFIX " (${K_NEEDS})" ${common})
  endif()
endfunction()
# GoogleTest built here from Debian's sources, for the builds that cannot link
# Debian's library: another system's compiler, or another C++ library.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
macro(googletest_from_sources)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL SYSTEM)
endmacro()
