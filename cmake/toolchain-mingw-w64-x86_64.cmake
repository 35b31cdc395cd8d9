# Cross build for 64-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-x86-64-posix).
# Programs built here run on the build machine through Wine, so that the sample database can be
# made and the tests can run without a Windows machine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXO_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model: its libstdc++ has std::thread and std::mutex, which GCC 12's win32
# model lacks.
set(CMAKE_C_COMPILER ${VEXO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VEXO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: vexo.exe must run from an unpacked archive with no MinGW runtime DLLs beside it
# (libstdc++, libgcc and winpthread); only the system's own DLLs are loaded.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs what the build and the tests need to run: the sample database is made by running
# vexo-makedb.exe. Wine gets a prefix of its own inside the build tree, says nothing of its own,
# and does not offer to install Mono or Gecko, which a console program never needs.
find_program(VEXO_WINE NAMES wine wine64 HINTS /usr/lib/wine
             DOC "Wine, to run Windows programs during the build and the tests")
if(NOT VEXO_WINE)
  message(FATAL_ERROR "The Windows build runs its own programs under Wine: apt-get install wine wine64")
endif()
set(VEXO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "The Wine prefix for this build")
#
# The locale decides Wine's ANSI code page: C.UTF-8 gives 1252, as on most Western Windows
# installations, whatever the locale of the machine that builds, and file names on the Linux side
# in UTF-8. The tests of file names as typed rely on that code page.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEDEBUG=-all "WINEPREFIX=${VEXO_WINEPREFIX}" LC_ALL=C.UTF-8
    "WINEDLLOVERRIDES=mscoree,mshtml=" ${VEXO_WINE})
