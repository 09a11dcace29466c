# Binary packages with CPack: `cpack -G DEB` in a build folder gives a Debian package of the
# program with its desktop entry, metainfo, icons, manual page and translations (everything
# `cmake --install` puts in place), with the copyright file and changelog Debian asks for.
set(QUENBRELL_MAINTAINER "Quenbrell developers <developers@quenbrell.org>"
    CACHE STRING "Maintainer named in binary packages (\"Name <mail address>\")")

# The package's documentation: the copyright file as is, the changelog compressed as Debian
# wants it (gzip -9n: no name or time stamp inside, so the build is reproducible).
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                   COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${CMAKE_BINARY_DIR}/changelog
                           ${CMAKE_BINARY_DIR}/changelog.gz
                   DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
