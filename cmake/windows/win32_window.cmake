# The window on Windows: the Win32 engine (the panels on native controls, common controls 6 and
# per-monitor density through the program's manifest) and zal-upgrade.exe on top of the window
# logic both systems share.
file(GLOB ZAL_WIN32_SOURCES CONFIGURE_DEPENDS src/platform/win32/*.cpp)
add_library(zal_win32 STATIC ${ZAL_WIN32_SOURCES})
target_link_libraries(zal_win32 PUBLIC zal_platform comctl32 comdlg32 gdi32 user32)
zal_warnings(zal_win32)

# zal-upgrade.exe: a GUI program (no console window), its manifest inside, statically linked like
# zal-flash.exe.
file(GLOB ZAL_WIN32_WINDOW_SOURCES CONFIGURE_DEPENDS src/programs/window/win32/*.cpp)
list(REMOVE_ITEM ZAL_WIN32_WINDOW_SOURCES ${CMAKE_SOURCE_DIR}/src/programs/window/win32/zal_upgrade_main_win32.cpp)
add_library(zal_window_win32 STATIC ${ZAL_WIN32_WINDOW_SOURCES})
target_link_libraries(zal_window_win32 PUBLIC zal_window_core zal_win32)
zal_warnings(zal_window_win32)

# Its icon, the chip picture as the window draws it, written at build time (under Wine) into an
# .ico the resource compiler puts in the program: Explorer and the Start menu show it.
add_executable(zal-make-window-icon tools/make_window_icon.cpp)
target_link_libraries(zal-make-window-icon PRIVATE zal_win32)
zal_warnings(zal-make-window-icon)
set(ZAL_WINDOW_ICON_DIR ${CMAKE_BINARY_DIR}/window-icon)
add_custom_command(OUTPUT ${ZAL_WINDOW_ICON_DIR}/zal-upgrade.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZAL_WINDOW_ICON_DIR}
  COMMAND zal-make-window-icon ${ZAL_WINDOW_ICON_DIR}/zal-upgrade.ico
  DEPENDS zal-make-window-icon COMMENT "Drawing the window's icon")
add_custom_target(zal-window-icon DEPENDS ${ZAL_WINDOW_ICON_DIR}/zal-upgrade.ico)

enable_language(RC)
add_executable(zal-upgrade WIN32 src/programs/window/win32/zal_upgrade_main_win32.cpp
               src/programs/window/win32/zal-upgrade.rc)
set_source_files_properties(src/programs/window/win32/zal-upgrade.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/src/programs/window/win32/zal-upgrade.exe.manifest;${ZAL_WINDOW_ICON_DIR}/zal-upgrade.ico")
target_include_directories(zal-upgrade PRIVATE ${ZAL_WINDOW_ICON_DIR})
add_dependencies(zal-upgrade zal-window-icon)
target_link_libraries(zal-upgrade PRIVATE zal_window_win32)
zal_warnings(zal-upgrade)
