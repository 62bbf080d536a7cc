# Install: the programs and the files they read from their own directory go together into one
# directory (lang.ini and settings.ini are looked up beside the program); the programs are linked
# into bin; the udev rule and a desktop entry go where the system looks for them.
include(GNUInstallDirs)
set(ZAL_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zal-upgrade CACHE STRING "directory of the programs and their files")
set(ZAL_UDEV_RULES_DIR /etc/udev/rules.d CACHE PATH "where the udev rule goes")

set(ZAL_PROGRAMS zal-flash)
if(ZAL_BUILD_WINDOW)
  list(APPEND ZAL_PROGRAMS zal-upgrade)
endif()
install(TARGETS ${ZAL_PROGRAMS} RUNTIME DESTINATION ${ZAL_INSTALL_DIR})
install(FILES data/lang.ini data/mess_en.ini data/mess_it.ini DESTINATION ${ZAL_INSTALL_DIR})
# A settings file already there holds the site's own access code and device: keep it.
install(CODE "
  set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZAL_INSTALL_DIR}/settings.ini\")
  if(NOT EXISTS \"\${dest}\")
    file(INSTALL \"${CMAKE_SOURCE_DIR}/data/settings.ini\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${ZAL_INSTALL_DIR}\")
  else()
    message(STATUS \"Keeping: \${dest}\")
  endif()")
install(FILES ${ZAL_SAMPLES} DESTINATION ${ZAL_INSTALL_DIR}/samples)
foreach(program ${ZAL_PROGRAMS})
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"\${CMAKE_INSTALL_PREFIX}/${ZAL_INSTALL_DIR}/${program}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" SYMBOLIC)")
endforeach()
if(EXISTS ${CMAKE_SOURCE_DIR}/data/60-zal-ftdi.rules)
  install(FILES data/60-zal-ftdi.rules DESTINATION ${ZAL_UDEV_RULES_DIR})
endif()
if(ZAL_BUILD_WINDOW)
  configure_file(data/zal-upgrade.desktop.in ${CMAKE_BINARY_DIR}/zal-upgrade.desktop @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/zal-upgrade.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
