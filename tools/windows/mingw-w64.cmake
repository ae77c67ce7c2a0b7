# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, which std::thread needs),
# against the SDK that tools/windows/build makes (LUMORA_WINDOWS_SDK, given as a cache entry or in the
# environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_OBJDUMP ${triplet}-objdump)

if(NOT LUMORA_WINDOWS_SDK)
    set(LUMORA_WINDOWS_SDK "$ENV{LUMORA_WINDOWS_SDK}")
endif()
# try_compile projects read this file again and need the SDK too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMORA_WINDOWS_SDK)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${LUMORA_WINDOWS_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the SDK's libraries and MinGW's zlib, never the build machine's.
if(LUMORA_WINDOWS_SDK)
    set(ENV{PKG_CONFIG_LIBDIR} "${LUMORA_WINDOWS_SDK}/lib/pkgconfig:/usr/${triplet}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()
