# The Debian package: `cpack -G DEB` in a build configured for /usr (see
# scripts/package-deb.sh, which `make package` runs) gives
# orlune-tavrin_<version>_amd64.deb.
set(CPACK_PACKAGE_NAME orlune-tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orlune Tavrin contributors")
set(CPACK_PACKAGE_CONTACT "Orlune Tavrin contributors <orlune-tavrin@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy the music stored on an iPod to the computer")
set(CPACK_PACKAGE_DESCRIPTION
    "Orlune Tavrin finds a connected iPod, lists every song in its hidden music
folders with title, artist, album, genre and track, and copies one song or the
whole collection to a folder on the computer under readable names, optionally
sorted into Artist/Album folders. It only ever reads the iPod.

MP3, AAC and Apple Lossless songs are named by their tags or by the iPod's own
database, and the iPod's playlists are written as .m3u8 files beside the
copies. The package holds the window, tavrin, and the command line, tavrin-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/orlune-tavrin/tavrin)
# What the programs link, read from the binaries by dpkg-shlibdeps. Qt's platform
# and sound plugins, loaded by name at run time, come in the same packages as the
# libraries that load them (libqt6gui6, libqt6multimedia6).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Debian's manual pages are compressed; cmake --install leaves them as they are
# for other systems, and the package compresses its own copies (and trims its
# programs as Debian's own packages are).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-staging.cmake)

include(CPack)
