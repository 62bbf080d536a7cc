# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64), posix thread
# model: the win32 one has no std::thread. Programs built here run under Wine (wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZAL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZAL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZAL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZAL_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZAL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would otherwise report the build machine's libraries (libftdi1, libusb) as usable.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${ZAL_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Static: the programs need no mingw runtime DLL beside them (a missing one makes Wine exit 53).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Build-time tools (the sample generator) and test discovery run the Windows programs through Wine.
find_program(ZAL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZAL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZAL_WINE})
endif()
