# The self-update through the installer under Wine (e2e/windows/test_update.py), the page played
# through the stand-in engine: only where the stand-in is built. Each entry builds the next version's
# installer first (a second cross build, mostly from the compiler cache) and runs the development
# service of the Linux build.
set(QUORVEL_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build CACHE PATH "The Linux build whose development service the Windows end-to-end tests start")
if(NOT TARGET quorvel_standin)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(quorvel_update_tests ${PROJECT_SOURCE_DIR}/e2e/windows)
file(STRINGS ${quorvel_update_tests}/test_update.py quorvel_update_methods REGEX "^    def test_[a-z0-9_]+\\(")
foreach(line IN LISTS quorvel_update_methods)
  string(REGEX REPLACE "^    def (test_[a-z0-9_]+)\\(.*" "\\1" method "${line}")
  add_test(NAME installer.${method} COMMAND ${Python3_EXECUTABLE} -m unittest test_update.UpdateUnderWine.${method}
    WORKING_DIRECTORY ${quorvel_update_tests})
  set_tests_properties(installer.${method} PROPERTIES LABELS installer TIMEOUT 300 RESOURCE_LOCK installer_runtime_prefix
    ENVIRONMENT "QUORVEL_BUILD=${QUORVEL_LINUX_BUILD};QUORVEL_WINDOWS_BUILD=${CMAKE_BINARY_DIR};QUORVEL_VERSION=${QUORVEL_VERSION};PYTHONDONTWRITEBYTECODE=1")
endforeach()
