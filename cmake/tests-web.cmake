# The in-process tests built for the page's machine against GoogleTest's sources
# and run under node. They use the program's files as POSIX knows them, through
# emscripten's view of the real file system (NODERAWFS): pilot_os_posix.cpp,
# linked here, takes the place of the page's pilot_os_web.cpp in the library,
# which the browser tests (tests/web) drive. What needs a terminal stays on POSIX.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # the page's machine has no threads here
googletest_from_sources()
enable_testing()
add_executable(kestrel_tests ${KESTREL_TEST_SOURCES} src/pilotfile/pilot_os_posix.cpp)
target_include_directories(kestrel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(kestrel_tests PRIVATE libkestrel pilot_builder gtest gtest_main)
# One file: node 18 and later would fetch() a .wasm beside it, and fail on a path.
target_link_options(kestrel_tests PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -sSINGLE_FILE=1
  -sEXIT_RUNTIME=1)
target_compile_definitions(kestrel_tests PRIVATE
  KESTREL_DEMO_TOOL="$<TARGET_FILE:make_demo_pilot_file>"
  KESTREL_DEMO_FILE="${CMAKE_SOURCE_DIR}/examples/DEMO.NAM")
add_dependencies(kestrel_tests make_demo_pilot_file)
set_target_properties(kestrel_tests PROPERTIES CROSSCOMPILING_EMULATOR ${KESTREL_NODE})
include(GoogleTest)
gtest_discover_tests(kestrel_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
