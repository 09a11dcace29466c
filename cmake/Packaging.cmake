# Binary packages with CPack: `cpack -G DEB` in a build folder gives a Debian package of the
# program with its desktop entry and metainfo (everything `cmake --install` puts in place).
set(QUENBRELL_MAINTAINER "Quenbrell developers <quenbrell@localhost>"
    CACHE STRING "Maintainer named in binary packages (\"Name <mail address>\")")

set(CPACK_PACKAGE_NAME quenbrell)
set(CPACK_PACKAGE_VENDOR "The Quenbrell developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of the long description, kept short for package tools.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Quenbrell lists the JPEG, PNG, GIF and BMP files of one folder as"
       "thumbnails and renames them in one batch, by a numbering pattern or by"
       "find and replace, in natural name order, by date or in an order arranged"
       "by hand. Every new name is shown before anything is renamed, no file is"
       "ever overwritten, and the last batches can be undone.")
set(CPACK_PACKAGE_CONTACT "${QUENBRELL_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

# Debian: run-time dependencies come from the libraries the program links (dpkg-shlibdeps),
# plus libgdk-pixbuf-2.0-0 by name: its loaders decode the images, and nothing links it directly.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUENBRELL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgdk-pixbuf-2.0-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "adwaita-icon-theme")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
