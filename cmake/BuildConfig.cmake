# Build-time configuration compiled into the executable: identity, service origin, trusted CA, updater key.
set(QUORVEL_DEV_CA_PEM "")
if(QUORVEL_DEV_CA_FILE)
  if(EXISTS "${QUORVEL_DEV_CA_FILE}")
    file(READ "${QUORVEL_DEV_CA_FILE}" QUORVEL_DEV_CA_PEM)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUORVEL_DEV_CA_FILE}")
  else()
    message(WARNING "QUORVEL_DEV_CA_FILE ${QUORVEL_DEV_CA_FILE} does not exist; no extra CA is trusted")
  endif()
endif()
string(REGEX REPLACE "/+$" "" QUORVEL_SERVICE_ORIGIN "${QUORVEL_SERVICE_URL}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in ${CMAKE_BINARY_DIR}/generated/build_config.h @ONLY)
add_custom_target(quorvel_build_config)
