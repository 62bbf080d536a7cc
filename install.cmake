# Install: the programs and the files they read from their own directory go together into one
# directory, linked into bin (lang.ini, and the message file when the current directory has none,
# are looked up beside the program); everything else goes where the desktop and the system look
# for it, under the install prefix. The prefix may be chosen at install time (cmake --install
# build --prefix ~/.local), so every path that ends up inside an installed file is worked out
# then, not when configuring.
include(GNUInstallDirs)
set(ZAL_INSTALL_DIR lib/zal-upgrade CACHE STRING "directory of the programs and their files, under the prefix")
set(ZAL_INSTALL_UDEVRULESDIR lib/udev/rules.d CACHE STRING "where the udev rule goes, under the prefix")
set(ZAL_INSTALL_SAMPLESDIR ${CMAKE_INSTALL_DATADIR}/zal-upgrade/samples)
set(ZAL_INSTALL_PKGDOCDIR ${CMAKE_INSTALL_DATADIR}/doc/zal-upgrade)

set(ZAL_PROGRAMS zal-flash)
if(TARGET zal-station)
  list(APPEND ZAL_PROGRAMS zal-station)
endif()
if(ZAL_BUILD_WINDOW)
  list(APPEND ZAL_PROGRAMS zal-upgrade)
endif()
install(TARGETS ${ZAL_PROGRAMS} RUNTIME DESTINATION ${ZAL_INSTALL_DIR})
list(TRANSFORM ZAL_LANGUAGE_FILES PREPEND data/ OUTPUT_VARIABLE ZAL_LANGUAGE_SOURCES)
install(FILES ${ZAL_LANGUAGE_SOURCES} DESTINATION ${ZAL_INSTALL_DIR})
install(FILES ${ZAL_SAMPLES} DESTINATION ${ZAL_INSTALL_SAMPLESDIR})
install(FILES data/60-zal-ftdi.rules DESTINATION ${ZAL_INSTALL_UDEVRULESDIR})
install(FILES data/zal-flash.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME zal-flash)
install(FILES data/zal-station.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME zal-station)
# The station's service (not enabled) and the user it runs as, made by systemd-sysusers.
set(ZAL_INSTALL_SYSTEMDUNITDIR lib/systemd/system CACHE STRING "where the station's service goes, under the prefix")
set(ZAL_INSTALL_SYSUSERSDIR lib/sysusers.d CACHE STRING "where the station's user is declared, under the prefix")
install(FILES data/zal-station.sysusers DESTINATION ${ZAL_INSTALL_SYSUSERSDIR} RENAME zal-station.conf)
install(FILES data/deb/copyright DESTINATION ${ZAL_INSTALL_PKGDOCDIR})

# zal_install_path(VAR DIR): DIR (relative to the prefix, or absolute) as an absolute path, at
# install time.
install(CODE "
  function(zal_install_path var dir)
    if(IS_ABSOLUTE \"\${dir}\")
      set(\${var} \"\${dir}\" PARENT_SCOPE)
    else()
      set(\${var} \"\${CMAKE_INSTALL_PREFIX}/\${dir}\" PARENT_SCOPE)
    endif()
  endfunction()
  zal_install_path(zal_program_dir \"${ZAL_INSTALL_DIR}\")
  zal_install_path(zal_bin_dir \"${CMAKE_INSTALL_BINDIR}\")
  zal_install_path(zal_data_dir \"${CMAKE_INSTALL_DATADIR}\")")

# The programs in bin, as relative links so the installed tree still works when moved as a whole
# (a DESTDIR staged for a package).
foreach(program ${ZAL_PROGRAMS})
  install(CODE "
    file(RELATIVE_PATH target \"\${zal_bin_dir}\" \"\${zal_program_dir}/${program}\")
    set(link \"\$ENV{DESTDIR}\${zal_bin_dir}/${program}\")
    message(STATUS \"Installing: \${link} -> \${target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${zal_bin_dir}\")
    file(CREATE_LINK \"\${target}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")")
endforeach()

# The service names the station by its final path (the link in bin), and its station.ini where the
# settings go (below).
install(CODE "
  file(READ \"${CMAKE_CURRENT_SOURCE_DIR}/data/zal-station.service.in\" unit)
  string(REPLACE \"@ZAL_STATION_PATH@\" \"\${zal_bin_dir}/zal-station\" unit \"\${unit}\")
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    string(REPLACE \"/etc/zal-upgrade/station.ini\" \"\${zal_program_dir}/station.ini\" unit \"\${unit}\")
  endif()
  zal_install_path(zal_unit_dir \"${ZAL_INSTALL_SYSTEMDUNITDIR}\")
  file(WRITE \"\$ENV{DESTDIR}\${zal_unit_dir}/zal-station.service\" \"\${unit}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${zal_unit_dir}/zal-station.service\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${zal_unit_dir}/zal-station.service\")")

# settings.ini: an installation into /usr is the system's own, and keeps its settings in
# /etc/zal-upgrade, which the programs read first and a package upgrade leaves alone; anywhere
# else the file goes beside the programs. A settings file already there holds the site's own
# access code and device: keep it.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(settings_dir /etc/zal-upgrade)
  else()
    set(settings_dir \"\${zal_program_dir}\")
  endif()
  if(EXISTS \"\$ENV{DESTDIR}\${settings_dir}/settings.ini\")
    message(STATUS \"Keeping: \$ENV{DESTDIR}\${settings_dir}/settings.ini\")
  else()
    file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/data/settings.ini\" DESTINATION \"\${settings_dir}\")
  endif()
  if(EXISTS \"\$ENV{DESTDIR}\${settings_dir}/station.ini\")
    message(STATUS \"Keeping: \$ENV{DESTDIR}\${settings_dir}/station.ini\")
  else()
    file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/data/station.ini\" DESTINATION \"\${settings_dir}\")
  endif()")

if(ZAL_BUILD_WINDOW)
  install(CODE "
    set(ZAL_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/data/zal-upgrade.desktop.in\")
    set(ZAL_PROGRAM_DIR \"\${zal_program_dir}\")
    set(ZAL_DEST \"\$ENV{DESTDIR}\${zal_data_dir}/applications/zal-upgrade.desktop\")
    include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/desktop_entry.cmake\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${ZAL_DEST}\")")
  install(FILES data/zal-upgrade.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES data/com.zal.FirmwareUpgrade.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES data/zal-upgrade-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
          RENAME zal-upgrade.xml)
endif()

# The station's live page, opened full screen on the station by its desktop entry.
install(PROGRAMS data/zal-station-page DESTINATION ${ZAL_INSTALL_DIR})
install(CODE "
  file(RELATIVE_PATH target \"\${zal_bin_dir}\" \"\${zal_program_dir}/zal-station-page\")
  set(link \"\$ENV{DESTDIR}\${zal_bin_dir}/zal-station-page\")
  message(STATUS \"Installing: \${link} -> \${target}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${zal_bin_dir}\")
  file(CREATE_LINK \"\${target}\" \"\${link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")")
install(CODE "
  set(ZAL_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/data/zal-station-page.desktop.in\")
  set(ZAL_PROGRAM_DIR \"\${zal_program_dir}\")
  set(ZAL_PROGRAM zal-station-page)
  set(ZAL_DEST \"\$ENV{DESTDIR}\${zal_data_dir}/applications/zal-station-page.desktop\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/desktop_entry.cmake\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${ZAL_DEST}\")")

# Man pages, written from their scdoc sources at build time and compressed as man reads them.
find_program(ZAL_SCDOC scdoc)
find_program(ZAL_GZIP gzip)
set(ZAL_MAN_PAGES)
if(ZAL_SCDOC AND ZAL_GZIP)
  foreach(page zal-flash.1 zal-upgrade.1 zal-station.1)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.scd)
    set(page_file ${CMAKE_BINARY_DIR}/man/${page})
    add_custom_command(OUTPUT ${page_file}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${ZAL_SCDOC} ${source} ${page_file}
      COMMAND ${ZAL_GZIP} -9nf ${page_file}
      DEPENDS ${source} COMMENT "Writing the man page ${page}" VERBATIM)
    list(APPEND ZAL_MAN_PAGES ${page_file}.gz)
  endforeach()
  add_custom_target(zal-man ALL DEPENDS ${ZAL_MAN_PAGES})
else()
  message(WARNING "scdoc or gzip not found (Debian: scdoc): the man pages are left out")
endif()

# The change log a Debian package carries; its one entry is this version.
set(ZAL_PACKAGE_MAINTAINER "ZAL Firmware Upgrade Utility developers <zal-upgrade@users.noreply.github.com>"
    CACHE STRING "the package's maintainer, as NAME <EMAIL>")
string(TIMESTAMP ZAL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(data/deb/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${ZAL_GZIP} -9nc ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog COMMENT "Compressing the change log")
add_custom_target(zal-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)

if(ZAL_MAN_PAGES)
  install(FILES ${ZAL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${ZAL_INSTALL_PKGDOCDIR})
