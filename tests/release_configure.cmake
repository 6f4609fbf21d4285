# Configures the project as a release into a scratch build tree, without the tests, and checks the
# outcome. Run with cmake -P and:
#   SOURCE, SCRATCH, GENERATOR
#   EXPECT   "success", or a regular expression the refusal must match
#   CA_FILE  given as QUORVEL_DEV_CA_FILE when defined (empty allowed)
#   COPY_CA  a CA file copied to a neutral name in the scratch tree and given as QUORVEL_DEV_CA_FILE
#   PUBKEY   given as QUORVEL_UPDATER_PUBKEY when defined
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(args -S "${SOURCE}" -B "${SCRATCH}/build" -G "${GENERATOR}" -DQUORVEL_RELEASE=ON -DQUORVEL_TESTS=OFF)
if(DEFINED COPY_CA)
  file(COPY_FILE "${COPY_CA}" "${SCRATCH}/release-ca.pem")
  list(APPEND args "-DQUORVEL_DEV_CA_FILE=${SCRATCH}/release-ca.pem")
elseif(DEFINED CA_FILE)
  list(APPEND args "-DQUORVEL_DEV_CA_FILE=${CA_FILE}")
endif()
if(DEFINED PUBKEY)
  list(APPEND args "-DQUORVEL_UPDATER_PUBKEY=${PUBKEY}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" ${args} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${SCRATCH}")
string(REGEX REPLACE "[ \t\r\n]+" " " said "${err}")  # the message as one line
if(EXPECT STREQUAL "success")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the release configuration was refused:\n${out}\n${err}")
  endif()
else()
  if(result EQUAL 0)
    message(FATAL_ERROR "the release configuration was accepted; expected a refusal matching: ${EXPECT}")
  endif()
  if(NOT said MATCHES "${EXPECT}")
    message(FATAL_ERROR "the refusal does not match ${EXPECT}:\n${err}")
  endif()
endif()
message(STATUS "release configuration: ${EXPECT}")
