# The one backend this build compiles: src/platform/<QUORVEL_PLATFORM>, whose library is
# quorvel_platform_<QUORVEL_PLATFORM>. The fake backend is built beside it for the tests.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(quorvel_default_platform windows)
else()
  set(quorvel_default_platform linux)
endif()
set(QUORVEL_PLATFORM "${quorvel_default_platform}" CACHE STRING "The platform backend: linux or windows")
set_property(CACHE QUORVEL_PLATFORM PROPERTY STRINGS linux windows)
if(NOT QUORVEL_PLATFORM MATCHES "^(linux|windows)$")
  message(FATAL_ERROR "QUORVEL_PLATFORM is '${QUORVEL_PLATFORM}'; it must be linux or windows")
endif()
set(QUORVEL_PLATFORM_DIR "${PROJECT_SOURCE_DIR}/src/platform/${QUORVEL_PLATFORM}")
# Until a backend exists, its platform builds the libraries and the unit tests on the fake platform
# only: no program, no backend tests.
if(EXISTS "${QUORVEL_PLATFORM_DIR}/CMakeLists.txt")
  set(QUORVEL_HAS_BACKEND ON)
  set(QUORVEL_PLATFORM_LIBRARY quorvel_platform_${QUORVEL_PLATFORM})
elseif(QUORVEL_PLATFORM STREQUAL "windows")
  set(QUORVEL_HAS_BACKEND OFF)
  message(WARNING "There is no windows backend yet (${QUORVEL_PLATFORM_DIR}/CMakeLists.txt is missing): "
    "building the libraries, the page and the unit tests on the fake platform, without quorvel.exe "
    "and without the backend's tests")
else()
  message(FATAL_ERROR "QUORVEL_PLATFORM=${QUORVEL_PLATFORM}, but there is no ${QUORVEL_PLATFORM} backend "
    "(${QUORVEL_PLATFORM_DIR}/CMakeLists.txt is missing)")
endif()
