# The Debian package: cpack -G DEB in a build tree (scripts/package builds it
# and checks what it installs). Name, version and files come from the project and
# its install rules; dpkg-shlibdeps finds the Depends from what frameloom links.
set(FRAMELOOM_PACKAGE_MAINTAINER "the frameLoom authors <frameloom@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(FRAMELOOM_PACKAGE_HOMEPAGE "https://example.org/frameloom" CACHE STRING "Homepage field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME frameloom)
set(CPACK_PACKAGE_VENDOR "the frameLoom authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compose numbered PNG animation frames into a BMP sprite sheet")
# Debian shows the description as it stands, so its lines are kept short here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "frameloom lays numbered PNG animation frames (walk0000.png, walk0001.png,"
       "...) side by side in cells of equal size, one horizontal strip of a sprite"
       "sheet for every source, strip below strip. A source can pick a frame range,"
       "cut the same rectangle out of every frame, place its strip anywhere on the"
       "sheet, flip its frames and reverse their order. The sheet is written as an"
       "uncompressed BMP file, byte for byte the same on every run, for asset"
       "pipelines and build scripts.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FRAMELOOM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${FRAMELOOM_PACKAGE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
