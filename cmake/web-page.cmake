# The web page: kestrel.html, one file that holds the page, its script, the program
# (WebAssembly, inside the script), the font and the demo pilot file, and works
# opened from disk as well as from any static host.

# Built for size: the page is downloaded whole before it runs, and a key takes well
# under a millisecond either way.
target_compile_options(libkestrel PRIVATE -Os)
target_compile_options(kestrel PRIVATE -Os)
target_link_options(kestrel PRIVATE -Os)

# The program runs on the page's thread and hands it back to the browser while it
# waits (ASYNCIFY); the page starts each run itself (INVOKE_RUN=0, callMain) and
# hears each end from the program, since main's return is lost after a wait.
target_link_options(kestrel PRIVATE
  -sASYNCIFY=1
  -sASYNCIFY_STACK_SIZE=65536
  -sSINGLE_FILE=1
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=0
  -sENVIRONMENT=web
  -sFILESYSTEM=0
  -sEXPORTED_RUNTIME_METHODS=callMain
  -sINCOMING_MODULE_JS_API=print,printErr,onRuntimeInitialized,noInitialRun,arguments,thisProgram
  -sALLOW_MEMORY_GROWTH=1)

# The build's own tools run on the build machine's node, not on the page's.
find_program(KESTREL_NODE NAMES node nodejs REQUIRED NO_CMAKE_FIND_ROOT_PATH)
# The font: Terminus Font's 8 x 16 face in code page 437 order, from Debian's
# xfonts-terminus-dos (SIL Open Font License 1.1, web/FONT-LICENCE.txt).
find_file(KESTREL_WEB_FONT ter-u16n_ibm437.pcf.gz PATHS /usr/share/fonts/X11/misc
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KESTREL_WEB_FONT)
  message(FATAL_ERROR "KESTREL: the web page needs the font of xfonts-terminus-dos "
    "(tools/install-deps.sh web installs it).")
endif()

set(KESTREL_PAGE ${CMAKE_BINARY_DIR}/kestrel.html)
set(KESTREL_PAGE_PARTS
  ${CMAKE_SOURCE_DIR}/web/kestrel.html
  ${CMAKE_SOURCE_DIR}/web/kestrel-page.js
  ${CMAKE_SOURCE_DIR}/web/FONT-LICENCE.txt
  ${CMAKE_SOURCE_DIR}/LICENSE
  ${CMAKE_SOURCE_DIR}/tools/web/make-page.mjs
  ${CMAKE_SOURCE_DIR}/tools/web/pcf-font.mjs
  ${CMAKE_SOURCE_DIR}/examples/DEMO.NAM)
add_custom_command(OUTPUT ${KESTREL_PAGE}
  COMMAND ${KESTREL_NODE} ${CMAKE_SOURCE_DIR}/tools/web/make-page.mjs
    --source ${CMAKE_SOURCE_DIR} --program $<TARGET_FILE:kestrel>
    --font ${KESTREL_WEB_FONT} --version ${PROJECT_VERSION} --out ${KESTREL_PAGE}
  DEPENDS kestrel ${KESTREL_PAGE_PARTS} VERBATIM)
add_custom_target(web_page ALL DEPENDS ${KESTREL_PAGE})
