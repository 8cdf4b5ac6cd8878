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

# Runs of the program that repeat exactly (tools/fixedclock.cpp) and the tool that makes their
# screenshots into pictures: for the icon here and the documentation's pictures
# (tools/docs-pictures.sh).
add_library(fixedclock MODULE tools/fixedclock.cpp)
set_target_properties(fixedclock PROPERTIES PREFIX lib LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Preloaded into a sanitized program, a sanitized library would bring a second runtime.
foreach(property COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(options fixedclock ${property})
  if(options)
    list(FILTER options EXCLUDE REGEX "sanitize")
    set_property(TARGET fixedclock PROPERTY ${property} ${options})
  endif()
endforeach()
target_link_libraries(fixedclock PRIVATE ${CMAKE_DL_LIBS})
add_executable(pngfit tools/pngfit.cpp)
target_link_libraries(pngfit PRIVATE PNG::PNG)
set_target_properties(pngfit PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The icon is an effect as the program draws it: a run of gradient discs that repeats exactly,
# its screenshot's centre square at each size the desktops look for.
set(ICON_SIZES 48 64 128 256)
set(ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ICON_SOURCE ${ICON_DIR}/screenshot.png)
set(ICON_COMMANDS)
set(ICON_FILES)
foreach(size ${ICON_SIZES})
  list(APPEND ICON_COMMANDS COMMAND pngfit icon ${ICON_SOURCE} ${ICON_DIR}/nightlights-${size}.png ${size})
  list(APPEND ICON_FILES ${ICON_DIR}/nightlights-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 FIXEDCLOCK_WALL=1767301200 FIXEDCLOCK_END_MS=5000
          ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=$<TARGET_FILE:fixedclock>
          $<TARGET_FILE:nightlights> --display=none --effect=1 --screenshot=${ICON_SOURCE}
  ${ICON_COMMANDS}
  DEPENDS nightlights fixedclock pngfit
  COMMENT "Drawing the icon"
  VERBATIM)
add_custom_target(icons ALL DEPENDS ${ICON_FILES})

install(TARGETS nightlights RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The frontend modules in the program's private library folder, where it looks for them
# (NIGHTLIGHTS_MODULE_DIR); not a public library, so no soname and no link name.
install(TARGETS nightlights_window_module nightlights_wayland_module LIBRARY DESTINATION ${NIGHTLIGHTS_MODULE_INSTALL_DIR})
install(FILES ${MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/nightlights.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/nightlights.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
foreach(size ${ICON_SIZES})
  install(FILES ${ICON_DIR}/nightlights-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME nightlights.png)
endforeach()
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian's changelog of a native package, compressed as policy asks.
set(CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${CHANGELOG_GZ}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS ${CHANGELOG_GZ})
install(FILES ${CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nightlights)
set(CPACK_PACKAGE_VENDOR "Nightlights")
# Who answers for the package: whoever builds it for others sets their own, as DEBFULLNAME and
# DEBEMAIL set it for Debian's tools.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(maintainer_default "Nightlights developers <nightlights@example.org>")
endif()
set(NIGHTLIGHTS_MAINTAINER "${maintainer_default}" CACHE STRING
    "The Debian package's Maintainer, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${NIGHTLIGHTS_MAINTAINER}")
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
# The runtime libraries are read off the binary and the module by dpkg-shlibdeps; SDL, which the
# window module loads when it first calls it, is named here (2.0.12: SDL_SetTextureScaleMode).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.12)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)
include(CPack)
