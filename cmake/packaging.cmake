# SPDX-License-Identifier: MIT
# What an installation holds beyond the game: the manual page (gzipped, section 6), the README,
# and on freedesktop systems the desktop entry, the AppStream metadata, the icon, the copyright
# file and the changelog in Debian's formats; then the Debian package (cpack -G DEB).
#
# The project has no host of its own yet: a packager sets these, and everything that names a
# maintainer, a domain or a URL takes them from here.
set(TOVALIN_DOMAIN "example.org" CACHE STRING
    "The project's domain; the AppStream ID is its reverse followed by .tovalin")
set(TOVALIN_MAINTAINER "The Tovalin developers <tovalin@${TOVALIN_DOMAIN}>" CACHE STRING
    "The package's maintainer, as NAME <EMAIL>")
set(TOVALIN_HOMEPAGE "https://${TOVALIN_DOMAIN}/tovalin/" CACHE STRING
    "The project's home page")
set(TOVALIN_SCREENSHOT_URL "${TOVALIN_HOMEPAGE}screenshots/playing.png" CACHE STRING
    "A picture of the game in play, for software centres")

string(REPLACE "." ";" domain_parts "${TOVALIN_DOMAIN}")
list(REVERSE domain_parts)
list(JOIN domain_parts "." reversed_domain)
set(TOVALIN_APPSTREAM_ID "${reversed_domain}.tovalin")

# The release of the first CHANGELOG.md entry: its date, or for one still unreleased the build's
# (SOURCE_DATE_EPOCH when set, so that a rebuild gives the same files).
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_head REGEX "^## " LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^## ([^ ]+) \\(([^)]+)\\)$")
  message(FATAL_ERROR "CHANGELOG.md: the first heading must read '## VERSION (YYYY-MM-DD)' "
          "or '## VERSION (unreleased)', not '${changelog_head}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's first entry is ${CMAKE_MATCH_1}; the project is "
          "${PROJECT_VERSION}")
endif()
string(TIMESTAMP build_date "%Y-%m-%d" UTC)
string(TIMESTAMP build_date_rfc2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(CMAKE_MATCH_2 STREQUAL "unreleased")
  set(TOVALIN_RELEASE_DATE ${build_date})
else()
  set(TOVALIN_RELEASE_DATE ${CMAKE_MATCH_2})
endif()

# The manual page, gzipped where gzip is at hand (-n: no name or time inside, -9: smallest).
configure_file(docs/tovalin.6.in ${PROJECT_BINARY_DIR}/tovalin.6 @ONLY)
find_program(GZIP_PROGRAM gzip)
set(data_outputs)
if(GZIP_PROGRAM)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/tovalin.6.gz
    COMMAND ${GZIP_PROGRAM} -9nkf tovalin.6
    DEPENDS ${PROJECT_BINARY_DIR}/tovalin.6
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
  list(APPEND data_outputs ${PROJECT_BINARY_DIR}/tovalin.6.gz)
  install(FILES ${PROJECT_BINARY_DIR}/tovalin.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
else()
  install(FILES ${PROJECT_BINARY_DIR}/tovalin.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(UNIX AND NOT APPLE AND NOT EMSCRIPTEN)
  # The copyright file in Debian's machine-readable format, with the licence text of LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
  string(REGEX REPLACE "^.*\n(Permission )" "\\1" license_text "${license_text}")
  string(STRIP "${license_text}" license_text)
  string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REPLACE "\n" "\n " license_text "${license_text}")
  file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tovalin
Upstream-Contact: ${TOVALIN_MAINTAINER}
Source: ${TOVALIN_HOMEPAGE}

Files: *
Copyright: 2026 The Tovalin developers
License: Expat
 ${license_text}
")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
               ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  if(GZIP_PROGRAM)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
      COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/debian-changelog.sh
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md tovalin ${TOVALIN_MAINTAINER}
              ${build_date_rfc2822} changelog
      COMMAND ${GZIP_PROGRAM} -9nf changelog
      DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/scripts/debian-changelog.sh
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
    list(APPEND data_outputs ${PROJECT_BINARY_DIR}/changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()

  configure_file(packaging/tovalin.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/${TOVALIN_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES packaging/tovalin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_BINARY_DIR}/${TOVALIN_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES packaging/tovalin.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
add_custom_target(tovalin_data ALL DEPENDS ${data_outputs})
add_dependencies(tovalin tovalin_data)

# The Debian package: make package configures a build folder of its own with the games layout
# (/usr/games/tovalin), and names it tovalin_VERSION_ARCH.deb; dpkg-shlibdeps finds its
# library dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovalin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TOVALIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time shooting game for the text terminal")
# Extended description lines stay within 80 columns (each gets one space in front).
set(CPACK_PACKAGE_DESCRIPTION
"Steer a three-cell ship along the bottom of a 20 x 20 playfield and shoot
the enemies that fall from the top; catch pick-ups for rapid fire, extra
lives and more bullets in flight. The game gets faster every 20 seconds and
adds an enemy every 20 kills. Its status panel is labelled in Chinese.

It needs a UTF-8 terminal of at least 44 columns by 23 rows.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOVALIN_HOMEPAGE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
