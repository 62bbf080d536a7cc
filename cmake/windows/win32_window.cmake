# The window on Windows: the Win32 engine (the panels on native controls, common controls 6 and
# per-monitor density through the program's manifest) and zal-upgrade.exe on top of the window
# logic both systems share.
file(GLOB ZAL_WIN32_SOURCES CONFIGURE_DEPENDS src/platform/win32/*.cpp)
add_library(zal_win32 STATIC ${ZAL_WIN32_SOURCES})
target_link_libraries(zal_win32 PUBLIC zal_platform comctl32 comdlg32 gdi32 user32)
zal_warnings(zal_win32)
