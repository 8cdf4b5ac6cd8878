# Installation where desktops and xscreensaver look, and a Debian package of the same.
include(GNUInstallDirs)

# The manual page is made from the built program's --help, so it always lists its options.
add_executable(mangen tools/mangen.cpp)
set(MAN_PAGE ${CMAKE_BINARY_DIR}/nightlights.1)
add_custom_command(
  OUTPUT ${MAN_PAGE} ${MAN_PAGE}.gz
  COMMAND mangen $<TARGET_FILE:nightlights> ${PROJECT_SOURCE_DIR}/packaging/nightlights.1.in
          ${MAN_PAGE}
  COMMAND gzip -9nkf ${MAN_PAGE}
  DEPENDS mangen nightlights ${PROJECT_SOURCE_DIR}/packaging/nightlights.1.in
  COMMENT "Writing the manual page from --help")
add_custom_target(manpage ALL DEPENDS ${MAN_PAGE} ${MAN_PAGE}.gz)

install(TARGETS nightlights RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/nightlights.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/nightlights.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nightlights)
set(CPACK_PACKAGE_VENDOR "Nightlights")
set(CPACK_PACKAGE_CONTACT "Nightlights developers <nightlights@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "animated circle effects of a classic VGA screen saver")
set(CPACK_PACKAGE_DESCRIPTION
    "A text menu offers four effects that draw random circles, rings and discs,\n"
    "re-created on a small model of a DOS PC with a VGA display. It runs in a\n"
    "window, in a terminal, or as an xscreensaver hack.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries are read off the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)
include(CPack)
