# The real binary in a pseudo-terminal read through libvterm: for the end-to-end
# tests, and for the tools that measure it and take its pictures. Without libvterm
# the program still builds; only these are left out.
if(NOT WIN32 AND PkgConfig_FOUND)
  pkg_check_modules(VTERM IMPORTED_TARGET vterm)
endif()
if(VTERM_FOUND)
  add_library(vterm_harness STATIC tools/harness/vterm_harness.cpp tools/harness/screen_image.cpp
    tools/harness/pseudo_terminal.cpp)
  target_include_directories(vterm_harness PUBLIC ${CMAKE_SOURCE_DIR}/tools)
  target_link_libraries(vterm_harness PUBLIC PkgConfig::VTERM libkestrel)
  target_compile_definitions(vterm_harness PUBLIC KESTREL_BINARY="$<TARGET_FILE:kestrel>")
  add_dependencies(vterm_harness kestrel)

  # Pictures of the real program's screens for the documentation: make screenshots.
  add_executable(take_screenshots tools/take_screenshots.cpp)
  target_link_libraries(take_screenshots PRIVATE vterm_harness pilot_builder)

  # The benchmark (run by `make bench`, never by ctest) and its floor program.
  enable_language(C)
  add_executable(floor_menu bench/floor_menu.c)
  add_executable(kestrel_bench bench/kestrel_bench.cpp)
  target_link_libraries(kestrel_bench PRIVATE vterm_harness pilot_builder)
  target_compile_definitions(kestrel_bench PRIVATE FLOOR_MENU_BINARY="$<TARGET_FILE:floor_menu>")
  add_dependencies(kestrel_bench floor_menu)
endif()
