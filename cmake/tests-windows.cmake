# The in-process tests, cross-built against GoogleTest's own sources and run under
# Wine by ctest (the toolchain file names the runner). The tests that need a
# pseudo-terminal stay on POSIX; tests/wine/wine_e2e_test.cpp drives kestrel.exe in
# one from there.
googletest_from_sources()
enable_testing()
add_executable(kestrel_tests ${KESTREL_TEST_SOURCES})
target_include_directories(kestrel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(kestrel_tests PRIVATE libkestrel pilot_builder gtest gtest_main)
target_link_options(kestrel_tests PRIVATE -static -static-libgcc -static-libstdc++)
target_compile_definitions(kestrel_tests PRIVATE
  KESTREL_DEMO_TOOL="$<TARGET_FILE:make_demo_pilot_file>"
  KESTREL_DEMO_FILE="${CMAKE_SOURCE_DIR}/examples/DEMO.NAM")
add_dependencies(kestrel_tests kestrel make_demo_pilot_file)
target_link_options(make_demo_pilot_file PRIVATE -static -static-libgcc -static-libstdc++)
include(GoogleTest)
kestrel_discover_tests(kestrel_tests NEEDS "needs a real Windows console"
  TESTS WindowsConsole.CtrlBreakEndsTheWaitAsATerminationSignal
        WindowsConsole.VgaPaletteWhileOpenAndTheUsersAfterwards
  DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
