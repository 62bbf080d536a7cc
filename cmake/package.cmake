# The Debian package, built from the install rules after the build: cd build && cpack -G DEB
# Installed into /usr: the programs in /usr/lib/zal-upgrade, the settings in /etc/zal-upgrade as
# a conffile (see install.cmake); the dependencies come from the shared libraries the programs use.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zal-upgrade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZAL Firmware Upgrade Utility developers")
set(CPACK_PACKAGE_CONTACT "${ZAL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware upgrades through FTDI USB serial converters")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Upgrades the firmware of a device attached through a USB serial converter of
the FTDI FT232R family: pick a firmware file, press one button, and watch the
progress and the device's answers until the upgrade worked or failed. A .zal
image goes out by XMODEM-CRC; a .chy image is a segmented image sent as
checksummed bus frames.

It comes as a window, zal-upgrade, and as a command, zal-flash, for terminals
and production-line scripts. A built-in simulated device runs the whole upgrade
without hardware. A udev rule lets the user at the seat use the converter.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZAL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ZAL_BUILD_WINDOW)
  # Qt finds its display plugins at run time, so the libraries linked do not name them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/data/deb/postinst
    ${CMAKE_SOURCE_DIR}/data/deb/postrm
    ${CMAKE_SOURCE_DIR}/data/deb/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Installed as into /usr itself (DESTDIR staging), so the paths written into installed files
# (the desktop entry) are the final ones.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(ZAL_BUILD_TESTS)
  add_test(NAME packaging_bash_completion
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/bash_completion_test.sh
                   ${CMAKE_SOURCE_DIR}/data/zal-flash.bash-completion)
endif()
