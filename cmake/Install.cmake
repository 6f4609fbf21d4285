# How the program installs on a Linux desktop: the executable, a desktop entry and an icon that menus
# and portals find under the reverse-DNS name, and an autostart entry, since the program is a resident
# utility reached only through its shortcut. `make package` turns the same rules into a .deb (CPack).
include(GNUInstallDirs)

set(QUORVEL_DESKTOP_ID "com.quorvel.Quorvel")
set(QUORVEL_PRODUCT_NAME "Quorvel")
set(QUORVEL_EXECUTABLE_NAME "quorvel")
set(QUORVEL_AUTOSTART_DELAY 5)
set(QUORVEL_ICON_SIZES 16 22 24 32 48 64 128 256 512)
# Desktops read the system's autostart entries from here only, whatever the prefix.
set(QUORVEL_AUTOSTART_DIR "/etc/xdg/autostart" CACHE PATH "Where the autostart entry is installed")
set(QUORVEL_PACKAGE_MAINTAINER "Quorvel developers <dev@quorvel.invalid>" CACHE STRING "The package's Maintainer field")

find_program(QUORVEL_POTRACE potrace REQUIRED)
find_program(QUORVEL_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QUORVEL_PNGTOPNM pngtopnm REQUIRED)

# The icon: traced from the logo into an SVG, then rendered at the usual sizes (packaging/make-icons.sh).
set(icons ${CMAKE_BINARY_DIR}/icons)
set(icon_files ${icons}/scalable/apps/${QUORVEL_DESKTOP_ID}.svg)
foreach(size IN LISTS QUORVEL_ICON_SIZES)
  list(APPEND icon_files ${icons}/${size}x${size}/apps/${QUORVEL_DESKTOP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${icons}
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make-icons.sh ${PROJECT_SOURCE_DIR}/ui/assets/Q_logo.png
          ${icons} ${QUORVEL_DESKTOP_ID} ${QUORVEL_ICON_SIZES}
  DEPENDS ${PROJECT_SOURCE_DIR}/ui/assets/Q_logo.png ${PROJECT_SOURCE_DIR}/packaging/make-icons.sh
  COMMENT "Making the icon from the logo"
  VERBATIM
)
add_custom_target(quorvel_icons ALL DEPENDS ${icon_files})

configure_file(${PROJECT_SOURCE_DIR}/packaging/app.desktop.in
  ${CMAKE_BINARY_DIR}/packaging/applications/${QUORVEL_DESKTOP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/autostart.desktop.in
  ${CMAKE_BINARY_DIR}/packaging/autostart/${QUORVEL_DESKTOP_ID}.desktop @ONLY)

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/applications/${QUORVEL_DESKTOP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${icons}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_BINARY_DIR}/packaging/autostart/${QUORVEL_DESKTOP_ID}.desktop
  DESTINATION ${QUORVEL_AUTOSTART_DIR})
# The same notes as the Windows release's (packaging/windows/build-installer.sh).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/release-notes.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel)

# The package. Its Depends come from the shared libraries of the executable and of the web-view module
# that the executable carries inside (packaging/deb-depends.cmake, run by cpack).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrite selected text in any application with Ctrl+1")
# Wrapped as Debian's descriptions are; cpack indents the lines and marks the blank one.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Quorvel rewrites the text you have selected in any application. Select some\n"
  "text and press Ctrl+1: a small window opens with the text and a few ways to\n"
  "rewrite it, such as fixing the grammar or making it shorter or more formal.\n"
  "Click the rewritten text and it replaces your selection.\n"
  "\n"
  "The rewriting is done by an online service, so you need an account and a\n"
  "connection to the internet. Quorvel starts by itself when you log in and\n"
  "waits in the background for Ctrl+1.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# The autostart entry is configuration: the package manager keeps a user's edit of it.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${QUORVEL_AUTOSTART_DIR}/${QUORVEL_DESKTOP_ID}.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/cpack-project.cmake CONTENT
  "set(QUORVEL_LINKED_FILES \"$<TARGET_FILE:quorvel>;$<TARGET_FILE:quorvel_webview>\")
include(\"${PROJECT_SOURCE_DIR}/packaging/deb-depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack-project.cmake)
include(CPack)
