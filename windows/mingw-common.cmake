# What both MinGW-w64 toolchain files share; KORAX_MINGW_TRIPLET names the target. The posix
# thread model: the library and the virtual device use std::mutex and std::thread.
set(CMAKE_C_COMPILER ${KORAX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORAX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORAX_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KORAX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs carry the compiler's runtime, so that they run from any directory under Wine
# without the MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_DLLTOOL ${KORAX_MINGW_TRIPLET}-dlltool)
set(CMAKE_OBJDUMP ${KORAX_MINGW_TRIPLET}-objdump)
# Only the target's own pkg-config files: the host's (cairo, ...) must not leak into the build.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${KORAX_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# ctest runs the test programs under Wine (WINEPREFIX from the environment; run-wine-tests.sh
# makes a fresh one).
set(CMAKE_CROSSCOMPILING_EMULATOR sh;${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_SYSTEM_PROCESSOR})
