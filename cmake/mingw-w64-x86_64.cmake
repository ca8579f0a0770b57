# Cross-compiles for 64-bit Windows with Debian's mingw-w64 compilers. The -posix
# variants are the ones whose libstdc++ has std::thread and std::mutex.
#
# Libraries come from the mingw-w64 system folder and from the prefix that
# scripts/setup_windows.sh builds from Debian's source packages, so the same
# find_package and pkg_check_modules calls work as on Linux. Everything is linked
# statically: a program needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QM_MINGW_TRIPLE}-windres)

cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_LIST_DIR NORMALIZE OUTPUT_VARIABLE QM_SOURCE_ROOT)
cmake_path(GET QM_SOURCE_ROOT PARENT_PATH QM_SOURCE_ROOT)
set(QM_WINDOWS_PREFIX "${QM_SOURCE_ROOT}/build/win-deps/prefix"
    CACHE PATH "Install prefix of the Windows dependencies built by scripts/setup_windows.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QM_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${QM_MINGW_TRIPLE} "${QM_WINDOWS_PREFIX}")
set(CMAKE_PREFIX_PATH "${QM_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the .pc files of the prefix and of the mingw-w64 system folder
# (zlib), never the host's, and answers with the static link line (Libs.private and
# Requires.private included), since the prefix has no import libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${QM_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${QM_MINGW_TRIPLE}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments to supply to pkg-config")

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# The mingw-w64 system folder also holds import libraries (libz.dll.a, libpthread.dll.a):
# find_library must take the static archives.
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static-libraries.cmake")

# Test programs run under Wine, in a Wine prefix of their own inside the build folder.
# gtest_discover_tests lists a program's tests when ctest starts rather than after each
# link, so the build itself never runs Wine and every Wine run lies within ctest's limits.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine_run.sh" "${CMAKE_BINARY_DIR}/wineprefix")
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
