# Run by cpack: the package's Depends, computed by dpkg-shlibdeps from the shared libraries that
# QUORVEL_LINKED_FILES link. cpack's own pass sees only the files it installs, not the web-view module
# that the executable carries inside and loads after start-up, so it is off and this one reads both.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(QUORVEL_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
  # dpkg-shlibdeps wants a debian/control in its working folder; an empty one does.
  set(dir "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps")
  file(MAKE_DIRECTORY "${dir}/debian")
  file(WRITE "${dir}/debian/control" "")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${QUORVEL_DPKG_SHLIBDEPS} -O --ignore-missing-info ${QUORVEL_LINKED_FILES}
    WORKING_DIRECTORY "${dir}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps could not compute the package's dependencies:\n${out}${err}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()

# What the libraries do not say: on GNOME and KDE Plasma under Wayland the shortcut, the keys and the
# clipboard come through the desktop portals, each desktop's own backend serving them.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal, xdg-desktop-portal-gnome | xdg-desktop-portal-kde | xdg-desktop-portal-backend")
endif()
