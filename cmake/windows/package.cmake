# The Windows package: one zip holding a folder with zal-upgrade.exe (the window), zal-flash.exe,
# zal-station.exe (a line's fixtures, configured by station.ini) with zal-station-page.cmd (its
# live page full screen), and the files they read beside themselves, the sample images and a read-me for operators. Both
# programs are linked statically, so no mingw runtime DLL (libstdc++, libgcc, libwinpthread) has to
# travel with them: they need only DLLs every Windows has.
#   cd build-windows && cpack -G ZIP      writes zal-upgrade-VERSION-windows-x64.zip
install(TARGETS zal-flash zal-upgrade zal-station RUNTIME DESTINATION .)
list(TRANSFORM ZAL_LANGUAGE_FILES PREPEND data/ OUTPUT_VARIABLE ZAL_LANGUAGE_SOURCES)
install(FILES ${ZAL_LANGUAGE_SOURCES} data/windows/settings.ini data/station.ini DESTINATION .)
install(FILES ${ZAL_SAMPLES} DESTINATION samples)
install(FILES data/windows/README.txt DESTINATION .)
# What opens the station's live page full screen (the Start menu entry "ZAL Station live page"; in
# the zip, to double-click): a batch file, with the line endings cmd reads reliably.
configure_file(data/windows/zal-station-page.cmd ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/zal-station-page.cmd @ONLY
               NEWLINE_STYLE CRLF)
install(PROGRAMS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/zal-station-page.cmd DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zal-upgrade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZAL Firmware Upgrade Utility developers")
set(CPACK_PACKAGE_FILE_NAME zal-upgrade-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
