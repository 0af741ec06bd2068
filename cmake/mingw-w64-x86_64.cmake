# Cross toolchain: 64-bit Windows with mingw-w64.
#   cmake -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix-threads compilers are used because the minimal host needs std::thread. The standard
# library, libgcc and winpthread are linked in statically, so the DLL and the test programs import
# nothing but system DLLs. Programs built for Windows run through Wine when one is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(lw_triple x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${lw_triple}-g++-posix ${lw_triple}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${lw_triple}-gcc-posix ${lw_triple}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${lw_triple}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${lw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(lw_static "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${lw_static}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${lw_static}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${lw_static}")

# ctest runs the cross-built test programs through Wine (wine64 where it is on the path, else the
# wine launcher, which picks the 64-bit loader itself).
find_program(lw_wine NAMES wine64 wine)
if(lw_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${lw_wine})
endif()
