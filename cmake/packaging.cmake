# Installing (cmake --install), the man page, and the Debian and RPM packages
# (make deb, make release) through CPack.
include(GNUInstallDirs)
# Installed like any program: without its debug information, also without --strip.
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
install(TARGETS kestrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32 AND CMAKE_OBJCOPY)
  # strip leaves the compilers' version notes in .comment; Debian's packages drop them.
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kestrel>\"
    COMMAND_ERROR_IS_FATAL ANY)")
endif()

# The man page, the copyright and changelog, and the packages: POSIX only.
if(WIN32 OR EMSCRIPTEN)
  return()
endif()

# Debian keeps man pages and changelogs compressed, without a time stamp (gzip -n)
# so that the same sources always give the same package.
set(KESTREL_MAN_GZ ${CMAKE_BINARY_DIR}/kestrel.1.gz)
set(KESTREL_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
function(compress_doc source compressed)
  add_custom_command(OUTPUT ${compressed}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${source} ${compressed}
    DEPENDS ${source} VERBATIM)
endfunction()
# The man page's header names the version: build/kestrel.1 is the page to read.
set(KESTREL_MAN_PAGE ${CMAKE_BINARY_DIR}/kestrel.1)
configure_file(man/kestrel.1.in ${KESTREL_MAN_PAGE} @ONLY)
compress_doc(${KESTREL_MAN_PAGE} ${KESTREL_MAN_GZ})
# A changelog is history and names each version it has seen; the version test
# checks that its newest entry is this one.
compress_doc(${CMAKE_SOURCE_DIR}/packaging/changelog ${KESTREL_CHANGELOG_GZ})
add_custom_target(compressed_docs ALL DEPENDS ${KESTREL_MAN_GZ} ${KESTREL_CHANGELOG_GZ})
install(FILES ${KESTREL_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${KESTREL_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(KESTREL_MAINTAINER "KESTREL developers <kestrel@example.org>"
  CACHE STRING "Maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KESTREL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen editor for the COMANCHE MAXIMUM OVERKILL pilot file")
set(CPACK_PACKAGE_DESCRIPTION [=[
KESTREL edits the pilot file COMANCHE.NAM of the 1992 DOS helicopter
simulator COMANCHE MAXIMUM OVERKILL, as DOSBox users keep it: each pilot's
total score, victorious missions and kills, the completion of each of the
hundred missions, the default campaign and mission, and the ten campaign
medals. It runs full screen in the terminal, driven by the keyboard and the
mouse, and writes the file back in place only after a y/n question.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The RPM package (make release): the same files, for RPM-based systems. Its
# %changelog is the Debian changelog's entries, rewritten at build time.
set(KESTREL_RPM_CHANGELOG ${CMAKE_BINARY_DIR}/rpm-changelog)
add_custom_command(OUTPUT ${KESTREL_RPM_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/packaging/changelog
    -DOUT=${KESTREL_RPM_CHANGELOG} -DRELEASE=1 -P ${CMAKE_SOURCE_DIR}/cmake/rpm-changelog.cmake
  DEPENDS packaging/changelog cmake/rpm-changelog.cmake VERBATIM)
add_custom_target(rpm_changelog ALL DEPENDS ${KESTREL_RPM_CHANGELOG})
set(CPACK_PACKAGE_VENDOR "The KESTREL developers")
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Editors")
set(CPACK_RPM_PACKAGE_SUMMARY "Full-screen editor for the COMANCHE MAXIMUM OVERKILL pilot file")
set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_CHANGELOG_FILE ${KESTREL_RPM_CHANGELOG})
# The system's own directories belong to its filesystem package, not to ours.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/man /usr/share/man/man1)
# The same sources give the same package: every time in it is SOURCE_DATE_EPOCH
# (the last commit's, from make release), and no build machine's name.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${KESTREL_MAINTAINER}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define source_date_epoch_from_changelog 0
%define _build_id_links none")
include(CPack)
