# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model,
# so that std::thread and std::mutex come from winpthreads).
#   cmake -S . -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DQINGHE_LIBXCRYPT_PREFIX=$PWD/build/windows/deps/prefix
# Programs are linked statically: the .exe files import only KERNEL32, msvcrt
# and other system DLLs, so they run from any folder without MinGW's DLLs.
# Test programs run under wine through scripts/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QINGHE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QINGHE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QINGHE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QINGHE_MINGW_TRIPLE}-windres)

# Libraries, headers and CMake packages are looked up only in the MinGW sysroot
# (and in whatever a caller adds to CMAKE_FIND_ROOT_PATH), never in the build
# machine's /usr; programs such as makensis only on the build machine. The
# libxcrypt prefix is used by its full path (QINGHE_LIBXCRYPT_PREFIX).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QINGHE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must not hand out the build machine's .pc files either.
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "")

# libgcc, libstdc++ and winpthreads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest (and gtest_discover_tests) run the test programs under wine.
get_filename_component(QINGHE_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${QINGHE_SOURCE_ROOT}/scripts/wine-run.sh")
