# Cross-builds tavrik.exe for 64-bit Windows with Debian's mingw-w64 (the -posix
# flavour, whose threads GoogleTest needs); tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The libraries built for it from Debian's sources (scripts/lib/windows.sh), where there are.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TAVRIK_WINDOWS_LIBRARIES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The scripts name the wine they run (scripts/lib/windows.sh); otherwise the one on the PATH.
if(NOT TAVRIK_WINE)
  set(TAVRIK_WINE wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRIK_WINE})
# No DLL of the compiler's runtime is needed beside the executables.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
