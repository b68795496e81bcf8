# The Debian package: cpack -G DEB in a build tree (scripts/package builds it
# and checks it with lintian). Name, version and files come from the project
# and its install rules; dpkg-dev's dpkg-shlibdeps finds the Depends from what
# frameloom links.
set(FRAMELOOM_PACKAGE_MAINTAINER "the frameLoom authors <frameloom@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(FRAMELOOM_PACKAGE_HOMEPAGE "https://example.org/frameloom" CACHE STRING "Homepage field of the Debian package")

# Debian's two documents of a package, which every install carries: the licence
# in the machine-readable copyright format, made from LICENSE so that the two
# cannot drift apart, and doc/changelog, compressed.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE FRAMELOOM_LICENCE_TERMS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)\n" FRAMELOOM_COPYRIGHT_LINE "${FRAMELOOM_LICENCE_TERMS}")
if(NOT FRAMELOOM_COPYRIGHT_LINE)
  message(FATAL_ERROR "LICENSE has no line 'Copyright (c) YEAR HOLDER' for the package's copyright file")
endif()
set(FRAMELOOM_COPYRIGHT "${CMAKE_MATCH_1}")
# The terms are what follows the copyright line, in a licence paragraph: each
# line indented by a space, and an empty line written " .".
string(FIND "${FRAMELOOM_LICENCE_TERMS}" "${FRAMELOOM_COPYRIGHT_LINE}" FRAMELOOM_TERMS_START)
string(LENGTH "${FRAMELOOM_COPYRIGHT_LINE}" FRAMELOOM_TERMS_SKIP)
math(EXPR FRAMELOOM_TERMS_START "${FRAMELOOM_TERMS_START} + ${FRAMELOOM_TERMS_SKIP}")
string(SUBSTRING "${FRAMELOOM_LICENCE_TERMS}" ${FRAMELOOM_TERMS_START} -1 FRAMELOOM_LICENCE_TERMS)
string(STRIP "${FRAMELOOM_LICENCE_TERMS}" FRAMELOOM_LICENCE_TERMS)
string(REGEX REPLACE "\n([ \t]*\n)+" "\n.\n" FRAMELOOM_LICENCE_TERMS "${FRAMELOOM_LICENCE_TERMS}")
string(REPLACE "\n" "\n " FRAMELOOM_LICENCE_TERMS " ${FRAMELOOM_LICENCE_TERMS}")
configure_file(doc/copyright.in copyright @ONLY)
frameloom_gzip(${PROJECT_SOURCE_DIR}/doc/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME frameloom)
set(CPACK_PACKAGE_VENDOR "the frameLoom authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compose numbered PNG animation frames into a sprite sheet")
# Debian shows the description as it stands, so its lines are kept short here;
# none may start with a dot, which Debian reads as a control line.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "frameloom lays numbered PNG animation frames (walk0000.png, walk0001.png"
       "and so on) side by side in cells of equal size, one horizontal strip of a"
       "sprite sheet for every source, strip below strip. A source can pick a"
       "frame range, cut the same rectangle out of every frame, place its strip"
       "anywhere on the sheet, flip its frames and reverse their order. The sheet"
       "is written as an uncompressed BMP file or as a PNG file with a JSON atlas"
       "for game engines, byte for byte the same on every run, for asset"
       "pipelines and build scripts.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FRAMELOOM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${FRAMELOOM_PACKAGE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# cpack reads this file before it packs: it checks the changelog against the
# version and dates the package's files by it (cmake/PackageChangelog.cmake).
set(CPACK_FRAMELOOM_CHANGELOG ${PROJECT_SOURCE_DIR}/doc/changelog)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageChangelog.cmake)

include(CPack)
