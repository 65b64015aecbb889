# Cross-compiles for Windows with Debian's MinGW-w64 (posix threads, for
# std::jthread); Wine, when installed, runs what is built (the tests).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib (Debian's libz-mingw-w64-dev) linked in, so that no zlib1.dll has to
# travel with the programs.
set(ZLIB_USE_STATIC_LIBS ON)
# libjpeg-turbo and TagLib, which Debian has no MinGW package of: scripts/mingw-libs.sh
# builds them from Debian's sources into this cache.
if(DEFINED ENV{TAVRIN_MINGW_LIBS})
  set(TAVRIN_MINGW_LIBS "$ENV{TAVRIN_MINGW_LIBS}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(TAVRIN_MINGW_LIBS "$ENV{XDG_CACHE_HOME}/orlune-tavrin/mingw-libs")
else()
  set(TAVRIN_MINGW_LIBS "$ENV{HOME}/.cache/orlune-tavrin/mingw-libs")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${TAVRIN_MINGW_LIBS}")
# pkg-config answers for Windows libraries only: the host's .pc files describe Linux ones.
set(ENV{PKG_CONFIG_LIBDIR} "${TAVRIN_MINGW_LIBS}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
find_program(TAVRIN_WINE NAMES wine)
if(TAVRIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env TAVRIN_WINE_BUILD=${CMAKE_BINARY_DIR}
      ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
