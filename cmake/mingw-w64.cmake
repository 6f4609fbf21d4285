# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads: std::thread and
# std::mutex need them). QUORVEL_WINDOWS_DEPS names the folder scripts/windows-deps.sh built the
# libraries into; they, and nothing of the build machine's own, are what find_* sees.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORVEL_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QUORVEL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW}-windres)
set(CMAKE_AR ${QUORVEL_MINGW}-gcc-ar-posix)
set(CMAKE_RANLIB ${QUORVEL_MINGW}-gcc-ranlib-posix)

# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW})
if(QUORVEL_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${QUORVEL_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${QUORVEL_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: the executable is one file, with no DLL of ours, the compiler's or pthreads'.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# What runs the cross-built test programs here: Wine, with a prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
