# Cross-compiling the 32-bit Windows console program (GPIB-32.DLL is a
# 32-bit library) with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The posix thread model: its libstdc++ has std::mutex and thread_local,
# which the virtual instrument uses (the win32 model of GCC 12 lacks them).
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Programs and DLLs that need no DLL beyond Windows' own (and the GPIB
# driver): libgcc, libstdc++ and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# GCC 12 warns falsely about -Wrestrict inside libstdc++'s std::string when
# it inlines operator+ and assign for a 32-bit target (GCC bug 105329, fixed
# in later releases). The native build keeps the warning for our own code.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
