# The tests on POSIX: in-process and end-to-end in one program, against Debian's
# GoogleTest (or one built here), with libvterm for the pseudo-terminal.
# Debian's GoogleTest library is built against libstdc++; with libc++ (clang's
# library, as on macOS) it is built here from its sources.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("#include <version>
  #ifndef _LIBCPP_VERSION
  #error not libc++
  #endif
  int main() {}" KESTREL_WITH_LIBCXX)
if(KESTREL_WITH_LIBCXX AND EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
  googletest_from_sources()
  if(NOT TARGET GTest::gtest)  # GoogleTest 1.11 and later name them so themselves
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set(GTest_FOUND TRUE)
else()
  find_package(GTest)
endif()
if(NOT VTERM_FOUND OR NOT GTest_FOUND)
  message(NOTICE "KESTREL: the tests are off: they need libvterm-dev and libgtest-dev "
    "(tools/install-deps.sh installs them). The program builds as usual.")
  set(KESTREL_TESTS OFF)
  return()
endif()

enable_testing()
add_executable(kestrel_tests ${KESTREL_TEST_SOURCES})
target_include_directories(kestrel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(kestrel_tests PRIVATE libkestrel pilot_builder vterm_harness
  GTest::gtest GTest::gtest_main)
target_compile_definitions(kestrel_tests PRIVATE
  KESTREL_DEMO_TOOL="$<TARGET_FILE:make_demo_pilot_file>"
  KESTREL_DEMO_FILE="${CMAKE_SOURCE_DIR}/examples/DEMO.NAM")
add_dependencies(kestrel_tests kestrel make_demo_pilot_file)
include(GoogleTest)
kestrel_discover_tests(kestrel_tests NEEDS "needs root"
  TESTS ShellEndToEnd.RunsAsAnUnprivilegedUser
        ReliabilityE2e.SaveOnAFullDiskIsRightOrSaysItCouldNotWrite
        PilotOs.SaveOnADiskWithSmallBlocksIsOneWrite
  DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The end-to-end tests once more, with poll() answering POLLNVAL for terminals as
# macOS's does (tests/pollnval_shim.c): make test-pollnval, never part of make test.
# A preload next to the sanitizers' runtime is refused, so not in such a build.
if(NOT KESTREL_SANITIZE AND CMAKE_SYSTEM_NAME STREQUAL Linux)
  add_library(pollnval_shim MODULE tests/pollnval_shim.c)
  target_link_libraries(pollnval_shim PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(kestrel_tests pollnval_shim)
  gtest_discover_tests(kestrel_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX pollnval:
    TEST_FILTER "*EndToEnd*:*E2e*:TerminalConsole.*:TerminalTypes.*:TtyWait.*"
    PROPERTIES TIMEOUT 300 LABELS pollnval
      ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:pollnval_shim>")
endif()

# The capability file against ncurses 5.7's interfaces (macOS, OpenBSD): compiled,
# never linked, so that a call only later versions have cannot slip in.
add_library(terminal_caps_ncurses57 OBJECT src/consoles/terminal_caps_posix.cpp)
target_include_directories(terminal_caps_ncurses57 BEFORE PRIVATE ${CMAKE_SOURCE_DIR}/tests/ncurses57)
target_include_directories(terminal_caps_ncurses57 PRIVATE ${CMAKE_SOURCE_DIR}/src)

# kestrel.exe under Wine, driven in a pseudo-terminal from here (make windows-test).
set(KESTREL_WINDOWS_EXE "" CACHE FILEPATH "kestrel.exe, for the end-to-end tests under Wine")
if(KESTREL_WINDOWS_EXE)
  add_executable(wine_e2e_tests tests/wine/wine_e2e_test.cpp)
  target_include_directories(wine_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(wine_e2e_tests PRIVATE pilot_builder vterm_harness GTest::gtest GTest::gtest_main)
  target_compile_definitions(wine_e2e_tests PRIVATE
    KESTREL_WINDOWS_EXE="${KESTREL_WINDOWS_EXE}"
    KESTREL_WINE_RUN="${CMAKE_SOURCE_DIR}/tools/wine-run.sh")
  gtest_discover_tests(wine_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS wine)
endif()
