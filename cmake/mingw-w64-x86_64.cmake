# Cross-building for 64-bit Windows with Debian's MinGW-w64 compilers (posix threads, so std::thread
# and std::mutex work). The libraries built for Windows live in one prefix, named by
# VRILA_WINDOWS_PREFIX (cache variable or environment); scripts/windows.sh passes it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VRILA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VRILA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VRILA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VRILA_MINGW_TRIPLET}-windres)

if(NOT VRILA_WINDOWS_PREFIX AND DEFINED ENV{VRILA_WINDOWS_PREFIX})
  set(VRILA_WINDOWS_PREFIX "$ENV{VRILA_WINDOWS_PREFIX}")
endif()
# try_compile projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VRILA_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${VRILA_MINGW_TRIPLET} ${VRILA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the Windows libraries only, never the host's.
if(VRILA_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${VRILA_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
