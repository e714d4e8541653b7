# Cross build for Windows x64 with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=<prefix of the cross-built dependencies>
#
# scripts/cross-windows builds the dependencies and the project this way. The posix flavour
# of the compiler is the one whose libstdc++ has std::thread; its runtime DLLs
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll) ship beside the programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZOK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZOK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZOK_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${ZOK_MINGW_TRIPLET}-objdump)

# Libraries, headers and packages come from the mingw sysroot and the prefixes named in
# CMAKE_PREFIX_PATH (Windows builds: the cross-built dependencies, an installed package),
# never from the build machine's own /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${ZOK_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib (libz-mingw-w64-dev) links statically: one DLL fewer to ship.
set(ZLIB_USE_STATIC_LIBS ON)
