# The terminfo library, wherever the system keeps it, as the target kestrel_terminfo:
# by pkg-config as tinfo (Debian, Fedora), ncursesw or ncurses (Homebrew's keg-only
# ncurses once PKG_CONFIG_PATH names it, the BSDs' ports); failing that, by name
# (macOS's own ncurses 5.7 and the BSDs' base systems, which ship no .pc file).
# Sets KESTREL_HAVE_TIPARM where the library has tiparm() (ncurses 5.9 and later).
include(CheckCXXSymbolExists)

add_library(kestrel_terminfo INTERFACE IMPORTED)
set(KESTREL_TERMINFO_FROM "")

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  foreach(module tinfo ncursesw ncurses)
    pkg_check_modules(KESTREL_TI_${module} QUIET IMPORTED_TARGET ${module})
    if(KESTREL_TI_${module}_FOUND)
      target_link_libraries(kestrel_terminfo INTERFACE PkgConfig::KESTREL_TI_${module})
      set(KESTREL_TERMINFO_FROM "pkg-config ${module} ${KESTREL_TI_${module}_VERSION}")
      break()
    endif()
  endforeach()
endif()

if(NOT KESTREL_TERMINFO_FROM)
  find_library(KESTREL_TERMINFO_LIBRARY NAMES tinfo tinfow ncursesw ncurses curses
    DOC "The terminfo library: libtinfo(w), libncursesw or libncurses")
  find_path(KESTREL_TERMINFO_INCLUDE_DIR term.h PATH_SUFFIXES ncursesw ncurses
    DOC "Where term.h is")
  if(KESTREL_TERMINFO_LIBRARY AND KESTREL_TERMINFO_INCLUDE_DIR)
    target_link_libraries(kestrel_terminfo INTERFACE ${KESTREL_TERMINFO_LIBRARY})
    target_include_directories(kestrel_terminfo INTERFACE ${KESTREL_TERMINFO_INCLUDE_DIR})
    set(KESTREL_TERMINFO_FROM "${KESTREL_TERMINFO_LIBRARY}")
  endif()
endif()

if(NOT KESTREL_TERMINFO_FROM)
  message(FATAL_ERROR "KESTREL needs the terminfo library (libtinfo or ncurses) and its "
    "term.h, and found neither through pkg-config (as tinfo, ncursesw or ncurses) nor "
    "by name. Install it: on Debian libncurses-dev (tools/install-deps.sh), on macOS "
    "`brew install ncurses` and then PKG_CONFIG_PATH=$(brew --prefix ncurses)/lib/pkgconfig, "
    "on FreeBSD and OpenBSD it is part of the base system. Or name it by hand with "
    "-DKESTREL_TERMINFO_LIBRARY=/path/to/libncurses -DKESTREL_TERMINFO_INCLUDE_DIR=/path/to/include.")
endif()
message(STATUS "KESTREL: terminfo from ${KESTREL_TERMINFO_FROM}")

# The same library as an archive, for the binary that links everything in (Linux):
# Debian's libncurses-dev has libtinfo.a.
if(CMAKE_SYSTEM_NAME STREQUAL Linux)
  find_library(KESTREL_TERMINFO_STATIC_LIBRARY NAMES libtinfo.a libtinfow.a libncursesw.a libncurses.a
    HINTS ${KESTREL_TI_tinfo_LIBRARY_DIRS} ${KESTREL_TI_ncursesw_LIBRARY_DIRS} ${KESTREL_TI_ncurses_LIBRARY_DIRS}
    DOC "The terminfo library as an archive, for the static kestrel")
endif()

set(CMAKE_REQUIRED_LIBRARIES kestrel_terminfo)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_symbol_exists(tiparm term.h KESTREL_HAVE_TIPARM)
unset(CMAKE_REQUIRED_LIBRARIES)
unset(CMAKE_REQUIRED_QUIET)
if(NOT KESTREL_HAVE_TIPARM)
  message(STATUS "KESTREL: parameters filled in by tparm(), as ncurses before 5.9 needs")
endif()
