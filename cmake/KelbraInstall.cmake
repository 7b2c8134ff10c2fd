# What `cmake --install` puts where, and the Debian packages CPack makes from it.
#
# Two components:
#   door  the programs, the sample door directory, the manual pages and the documentation: the
#         package a sysop installs (kelbra);
#   kit   the door kit for door authors: its static libraries, public headers, pkg-config file,
#         CMake package, manual pages (section 3), guide and example doors (kelbra-kit-dev).
#
# The kit's libraries are a list, KELBRA_KIT_LIBRARIES, in link order (a library before those it
# uses); the install rules, the pkg-config file's Libs line and the CMake package's link list are
# all made from it. Its headers are the public ones of include/kelbra/ alone.
include(GNUInstallDirs)

if(NOT DEFINED KELBRA_KIT_LIBRARIES)
  set(KELBRA_KIT_LIBRARIES kelbra_kit)
endif()

# The game goes where Debian puts games (/usr/games), the bridge and kelbra-setup to the bin
# directory: they are the sysop's tools.
set(KELBRA_GAMESDIR games CACHE PATH "Where the door program goes, under the prefix")
set(KELBRA_DATADIR ${CMAKE_INSTALL_DATADIR}/kelbra)
set(KELBRA_DOOR_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/kelbra)
set(KELBRA_KIT_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/kelbra-kit-dev)

# --- door ----------------------------------------------------------------------------------------

install(TARGETS kelbra RUNTIME DESTINATION ${KELBRA_GAMESDIR} COMPONENT door)
install(TARGETS kelbra-bridge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT door)

# kelbra-setup finds the sample door directory and the door program from where it is installed,
# so that a staged install (DESTDIR) or another prefix works as the packaged one does.
file(RELATIVE_PATH KELBRA_SETUP_TO_DATA /${CMAKE_INSTALL_BINDIR} /${KELBRA_DATADIR})
file(RELATIVE_PATH KELBRA_SETUP_TO_GAMES /${CMAKE_INSTALL_BINDIR} /${KELBRA_GAMESDIR})
configure_file(${CMAKE_SOURCE_DIR}/scripts/kelbra-setup.in ${CMAKE_BINARY_DIR}/kelbra-setup @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/kelbra-setup DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT door)

# The sample door directory, laid out as a door directory is: the bridge's template beside the
# configuration, the sample PCBoard directory in pcb/.
install(FILES
  ${CMAKE_SOURCE_DIR}/sample/kelbra.cnf
  ${CMAKE_SOURCE_DIR}/sample/kelbra1.scr
  ${CMAKE_SOURCE_DIR}/sample/kelbra2.scr
  ${CMAKE_SOURCE_DIR}/sample/kelbra.hlp
  ${CMAKE_SOURCE_DIR}/sample/ZELCHAT
  ${CMAKE_SOURCE_DIR}/sample/ZELDUMP
  ${CMAKE_SOURCE_DIR}/sample/ZELMORE
  ${CMAKE_SOURCE_DIR}/sample/ZELREQ
  ${CMAKE_SOURCE_DIR}/sample/ZELXMORE.example
  ${CMAKE_SOURCE_DIR}/sample/bridge/PCBOARD.DAT.template
  DESTINATION ${KELBRA_DATADIR} COMPONENT door)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/sample/pcb DESTINATION ${KELBRA_DATADIR} COMPONENT door)

# The licence, and the Debian copyright file made from it.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE KELBRA_LICENSE)
string(REGEX REPLACE "\n\n" "\n.\n" KELBRA_LICENSE_DEB "${KELBRA_LICENSE}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" KELBRA_LICENSE_DEB "${KELBRA_LICENSE_DEB}")
string(REGEX REPLACE "^MIT License\n \\.\n " "" KELBRA_LICENSE_DEB "${KELBRA_LICENSE_DEB}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" KELBRA_COPYRIGHT_LINE "${KELBRA_LICENSE}")
set(KELBRA_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)

# The sysop's README (SYSOP.md) is the door package's README.md; the copyright file holds the
# licence. The pictures go beside it, and its links to doc/pictures/ are pointed there.
file(READ ${CMAKE_SOURCE_DIR}/SYSOP.md KELBRA_SYSOP_README)
string(REPLACE "](doc/pictures/" "](pictures/" KELBRA_SYSOP_README "${KELBRA_SYSOP_README}")
string(REPLACE "src=\"doc/pictures/" "src=\"pictures/" KELBRA_SYSOP_README "${KELBRA_SYSOP_README}")
file(WRITE ${CMAKE_BINARY_DIR}/doc/README.md "${KELBRA_SYSOP_README}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/SYSOP.md)
install(FILES ${CMAKE_BINARY_DIR}/doc/README.md ${CMAKE_BINARY_DIR}/copyright
        DESTINATION ${KELBRA_DOOR_DOCDIR} COMPONENT door)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/doc/pictures/ DESTINATION ${KELBRA_DOOR_DOCDIR}/pictures
        COMPONENT door)

# Manual pages, compressed as Debian keeps them.
find_program(KELBRA_GZIP gzip REQUIRED)
set(KELBRA_MAN_PAGES kelbra.6 kelbra-bridge.1 kelbra-setup.1)
set(KELBRA_MAN_OUTPUTS)
foreach(page ${KELBRA_MAN_PAGES})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${KELBRA_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/doc/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/man/${page} VERBATIM)
  list(APPEND KELBRA_MAN_OUTPUTS ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT door)
endforeach()
# The kit's page, in section 3.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/kelbra-kit.3.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND ${KELBRA_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/doc/man/kelbra-kit.3 > ${CMAKE_BINARY_DIR}/man/kelbra-kit.3.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/man/kelbra-kit.3 VERBATIM)
list(APPEND KELBRA_MAN_OUTPUTS ${CMAKE_BINARY_DIR}/man/kelbra-kit.3.gz)
install(FILES ${CMAKE_BINARY_DIR}/man/kelbra-kit.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT kit)
add_custom_target(kelbra_man ALL DEPENDS ${KELBRA_MAN_OUTPUTS})

# The changelogs, in both packages: the Debian one (cmake/changelog.Debian, whose first entry is
# this version) and the users' one (CHANGELOG.md), compressed as Debian keeps them.
set(KELBRA_DEB_REVISION 1 CACHE STRING "The Debian revision of the packages (VERSION-REVISION)")
set(KELBRA_DEB_VERSION ${PROJECT_VERSION}-${KELBRA_DEB_REVISION})
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/changelog.Debian KELBRA_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT KELBRA_CHANGELOG_TOP MATCHES "^kelbra \\(${KELBRA_DEB_VERSION}\\) ")
  message(FATAL_ERROR "cmake/changelog.Debian begins with \"${KELBRA_CHANGELOG_TOP}\": its first "
                      "entry must be the packages' version, ${KELBRA_DEB_VERSION}")
endif()
set(KELBRA_CHANGELOGS)
foreach(pair "cmake/changelog.Debian changelog.Debian" "CHANGELOG.md changelog")
  separate_arguments(pair)
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND ${KELBRA_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/${source} > ${CMAKE_BINARY_DIR}/doc/${name}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND KELBRA_CHANGELOGS ${CMAKE_BINARY_DIR}/doc/${name}.gz)
endforeach()
add_custom_target(kelbra_changelogs ALL DEPENDS ${KELBRA_CHANGELOGS})
install(FILES ${KELBRA_CHANGELOGS} DESTINATION ${KELBRA_DOOR_DOCDIR} COMPONENT door)
install(FILES ${KELBRA_CHANGELOGS} DESTINATION ${KELBRA_KIT_DOCDIR} COMPONENT kit)
# lintian's overrides: each says why the package is as it is where lintian would have it otherwise.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/kelbra.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelbra COMPONENT door)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/kelbra-kit-dev.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelbra-kit-dev COMPONENT kit)

# --- kit -----------------------------------------------------------------------------------------

install(TARGETS ${KELBRA_KIT_LIBRARIES} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kit)
# Only the public headers: the door-level calls. The layers' own headers (the emulated PC among
# them) stay in the source tree.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/kelbra DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT kit FILES_MATCHING PATTERN "*.h")

# The pkg-config file finds the prefix from its own place (${pcfiledir}), so a kit unpacked or
# staged anywhere is used from there.
set(KELBRA_KIT_LIBS)
set(KELBRA_KIT_LIB_NAMES)
foreach(lib ${KELBRA_KIT_LIBRARIES})
  get_target_property(name ${lib} OUTPUT_NAME)
  if(NOT name)
    set(name ${lib})
  endif()
  string(APPEND KELBRA_KIT_LIBS " -l${name}")
  list(APPEND KELBRA_KIT_LIB_NAMES ${name})
endforeach()
file(RELATIVE_PATH KELBRA_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" KELBRA_PC_TO_PREFIX "${KELBRA_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/kelbra-kit.pc.in ${CMAKE_BINARY_DIR}/kelbra-kit.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kelbra-kit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT kit)

# The CMake package (find_package(KelbraKit)), relocatable as the pkg-config file is.
include(CMakePackageConfigHelpers)
set(KELBRA_KIT_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KelbraKit)
file(RELATIVE_PATH KELBRA_CONFIG_TO_PREFIX /${KELBRA_KIT_CMAKEDIR} /)
string(REGEX REPLACE "/$" "" KELBRA_CONFIG_TO_PREFIX "${KELBRA_CONFIG_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/KelbraKitConfig.cmake.in
               ${CMAKE_BINARY_DIR}/KelbraKitConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KelbraKitConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KelbraKitConfig.cmake
              ${CMAKE_BINARY_DIR}/KelbraKitConfigVersion.cmake
        DESTINATION ${KELBRA_KIT_CMAKEDIR} COMPONENT kit)

install(FILES ${CMAKE_SOURCE_DIR}/KIT.md ${CMAKE_BINARY_DIR}/copyright
        DESTINATION ${KELBRA_KIT_DOCDIR} COMPONENT kit)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples DESTINATION ${KELBRA_KIT_DOCDIR} COMPONENT kit)

# --- Debian packages (cpack -G DEB, or scripts/package) ------------------------------------------

set(CPACK_PACKAGE_NAME kelbra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(KELBRA_MAINTAINER "Kelbra developers <maintainers@kelbra.example>"
    CACHE STRING "The Maintainer field of the Debian packages (name <address>)")
set(CPACK_PACKAGE_CONTACT "${KELBRA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELBRA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELBRA_DEB_REVISION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL door kit)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_DOOR_PACKAGE_NAME kelbra)
set(CPACK_DEBIAN_DOOR_PACKAGE_SECTION games)
# The programs' shared libraries (libtelnet, the C and C++ runtimes) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_DOOR_PACKAGE_SHLIBDEPS ON)
# A synopsis without an article; extended lines of at most 80 characters.
set(CPACK_DEBIAN_DOOR_DESCRIPTION
    "tiles-and-dice game door for PCBoard-compatible BBSes
The door runs from a BBS for one caller at a time, on a serial line, a
socket, a pseudo-terminal or standard input and output, with the sysop's
screen and status line at a terminal. kelbra-bridge runs it for BBSes that
pass DOOR32.SYS or DOOR.SYS, and kelbra-setup lays out a new door directory
from the sample board.")
set(CPACK_DEBIAN_KIT_PACKAGE_NAME kelbra-kit-dev)
set(CPACK_DEBIAN_KIT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_KIT_PACKAGE_DEPENDS "libtelnet-dev, libfmt-dev, pkg-config | pkgconf")
set(CPACK_DEBIAN_KIT_DESCRIPTION
    "Kelbra's door kit, for writing PCBoard doors in C++20
Static libraries with their public headers (<kelbra/kit.h>), a CMake
package (find_package(KelbraKit)) and a pkg-config file (kelbra-kit): the
door session in one call, typed printing with macros, paging and prompts, key
and line input with the time and carrier guards, display files, the PCBoard
files, files shared by nodes, the sysop's keys and the local screen. With a
guide, a manual page and two example doors.")
include(CPack)
