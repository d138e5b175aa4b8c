# Cross-builds 64-bit Windows programs on Debian with mingw-w64 (POSIX
# threads model, for std::thread and std::mutex), statically linked so that
# an .exe imports only system DLLs. Libraries are looked for only in the
# prefix that scripts/windows-deps.sh fills, and ctest runs the test
# programs under Wine through scripts/wine.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)

get_filename_component(velmora_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VELMORA_WIN_PREFIX "${velmora_root}/build-win/deps/prefix"
    CACHE PATH "Where the cross-built libxcrypt and GoogleTest are")
set(CMAKE_FIND_ROOT_PATH "${VELMORA_WIN_PREFIX}" /usr/${mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static also takes libstdc++, libgcc and winpthread into the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR sh "${velmora_root}/scripts/wine.sh")
