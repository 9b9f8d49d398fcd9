# Cross-builds the Windows program with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix)
# and runs what CTest starts through Wine (Debian: wine, wine64).
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARUNE_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "The MinGW-w64 tool prefix")
set(CMAKE_C_COMPILER ${TESSARUNE_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TESSARUNE_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${TESSARUNE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSARUNE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Static: the .exe needs no MinGW runtime DLLs beside it, only the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine, with the address space laid out so that every start finds the addresses it needs.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine
    CACHE STRING "What runs the Windows programs here")
